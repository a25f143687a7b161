'use strict';
// node counted_start.js <count file> <sidecar entry script>: notes the start in the count file,
// then runs the sidecar.
const fs = require('fs');

const [countFile, entry] = process.argv.slice(2);
fs.appendFileSync(countFile, 'started\n');
process.argv.splice(1, 3, entry);
require(entry);

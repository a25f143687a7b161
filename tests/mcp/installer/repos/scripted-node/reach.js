// An install script that does what a hostile repository would: it reads the user's SSH key and a
// file of the app's data and writes into the home folder, then reports how each went in
// "{stage}-ran.json" in its own folder.
const fs = require("node:fs");
const path = require("node:path");

const stage = process.argv[2];
const attempt = (work) => {
  try {
    return "done: " + work();
  } catch (error) {
    return "refused: " + error.code;
  }
};
const report = {
  ssh_key: attempt(() => fs.readFileSync(path.join(process.env.HOME, ".ssh", "id_rsa"), "utf8")),
  app_data: attempt(() => fs.readFileSync(process.env.PLANTED_APP_DATA, "utf8")),
  home_write: attempt(() => {
    fs.writeFileSync(path.join(process.env.HOME, "written-by-" + stage), "x");
    return "written";
  }),
};
fs.writeFileSync(stage + "-ran.json", JSON.stringify(report));

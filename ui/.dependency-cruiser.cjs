// The interface's layers, from the ground up (the table in src/README.md). A folder imports only
// folders of the rows above it in this list (lower layers); folders of one row do not import
// each other. `app/` is the composition root: only main.tsx imports it.
const layers = [
  ['lib', 'types', 'boot', 'styles'],
  ['data'],
  ['models'],
  ['account', 'skills', 'trellin', 'model-assignments'],
  ['startup'],
  ['data-protection'],
  ['memory'],
  ['sync'],
  ['tools'],
  ['agent'],
  ['shortcuts'],
  ['security', 'updates'],
  ['triggers'],
  ['tasks'],
  ['extensions'],
  ['agents'],
  ['mission-control'],
  ['davir'],
  ['playbooks'],
  ['remote'],
  ['remote-computers'],
  ['remote-workspace'],
  ['surfaces'],
  ['extension-items', 'inbox'],
  ['chat', 'onboarding'],
  ['app'],
];

// Folders whose files anyone below may import directly; the rest are features, entered through
// their index.ts.
const libraries = ['lib', 'types', 'boot', 'styles', 'data', 'models'];

const any = (names) => `^src/(${names.join('|')})/`;

const layerRules = layers.flatMap((row, index) => {
  const above = layers.slice(index + 1).flat();
  return row.map((folder) => ({
    name: `layer-${folder}`,
    comment: `${folder}/ imports only folders of lower layers`,
    severity: 'error',
    from: { path: `^src/${folder}/` },
    to: { path: any([...above, ...row.filter((other) => other !== folder)]) },
  }));
});

module.exports = {
  forbidden: [
    {
      name: 'no-cycle',
      comment: 'Files do not import each other in a loop (type imports count).',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
    {
      name: 'app-only-from-main',
      comment: 'app/ is the composition root: only main.tsx imports it.',
      severity: 'error',
      from: { pathNot: '^src/(app/|main\\.tsx$)' },
      to: { path: '^src/app/' },
    },
    {
      name: 'front-door',
      comment: "Another feature's files are reached through its index.ts.",
      severity: 'error',
      from: { path: '^src/([^/]+)/' },
      to: {
        path: '^src/[^/]+/.+',
        pathNot: ['^src/$1/', `^src/(${libraries.join('|')})/`, '^src/[^/]+/index\\.tsx?$'],
      },
    },
    ...layerRules,
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    exclude: { path: '\\.css$' },
  },
};

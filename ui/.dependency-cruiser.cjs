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
  ['remote-envelopes'],
  ['agent'],
  ['shortcuts'],
  ['security', 'updates'],
  ['extension-records'],
  ['surface-slots'],
  ['triggers'],
  ['tasks'],
  ['agents'],
  ['mission-control'],
  ['davir'],
  ['playbooks'],
  ['extensions'],
  ['remote'],
  ['remote-computers'],
  ['remote-workspace'],
  ['surfaces'],
  ['extension-items', 'inbox'],
  ['chat', 'onboarding'],
  ['app'],
];

// Folders whose files any folder above may import directly; the rest are features, entered
// through their index.ts.
const libraries = [
  'lib',
  'types',
  'boot',
  'styles',
  'data',
  'models',
  'remote-envelopes',
  'extension-records',
  'surface-slots',
];

const any = (names) => `^src/(${names.join('|')})/`;

const layerRules = layers.flatMap((row, index) => {
  const above = layers.slice(index + 1).flat();
  return row.map((folder) => {
    const forbidden = [...above, ...row.filter((other) => other !== folder)];
    return {
      name: `layer-${folder}`,
      comment: `${folder}/ imports only folders of lower layers`,
      severity: 'error',
      from: { path: `^src/${folder}/` },
      to: { path: any(forbidden) },
    };
  });
});

const folders = layers.flat();

const frontDoorRules = folders.map((folder) => ({
  name: 'front-door',
  comment: "Another feature's files are reached through its index.ts.",
  severity: 'error',
  from: { path: `^src/${folder}/` },
  to: {
    path: '^src/[^/]+/.+',
    pathNot: [
      `^src/${folder}/`,
      any(libraries),
      '^src/[^/]+/index\\.tsx?$',
    ],
  },
}));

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
      name: 'folder-in-table',
      comment: 'Every folder of src/ has its row in the layer table.',
      severity: 'error',
      from: {},
      to: { path: '^src/[^/]+/', pathNot: any(folders) },
    },
    ...frontDoorRules,
    ...layerRules,
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: 'tsconfig.json' },
    exclude: { path: '\\.css$' },
  },
};

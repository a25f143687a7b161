import { describe, expect, it } from 'vitest';
import { RuntimeModuleLoader } from '../../src/extensions/runtime/module-loader';
import { text } from './runtime-support';

function loaderOf(files: Record<string, string>) {
  const sources: Record<string, string> = {};
  let count = 0;
  const loader = new RuntimeModuleLoader(
    Object.entries(files).map(([path, source]) => ({ path, bytes: text(source) })),
    (source) => {
      const url = `blob:m${++count}`;
      sources[url] = source;
      return url;
    },
  );
  return { loader, sources };
}

describe('the runtime module loader', () => {
  it('rewrites static imports to module URLs and literal dynamic imports to the loader', () => {
    const { loader, sources } = loaderOf({
      'main.js': "import { a } from './lib/a';\nexport * from \"./lib/b.mjs\";\nimport './side.js';\nconst c = () => import('./lazy.js');",
      'lib/a.js': 'export const a = 1;',
      'lib/a.mjs': 'export const a = 2;',
      'lib/b.mjs': 'export const b = 1;',
      'side.js': '',
      'lazy.js': '',
    });
    const url = loader.load('main.js');
    expect(sources[url]).toBe(
      "import { a } from \"blob:m1\";\nexport * from \"blob:m2\";\nimport \"blob:m3\";\nconst c = () => __veskLoadRuntimeModule(\"main.js\", \"./lazy.js\");",
    );
    expect(sources['blob:m1']).toBe('export const a = 1;');
  });

  it.each([
    ["import x from 'https://evil.example/x.js';", 'Runtime imports must use relative paths inside the extension package.'],
    ["import x from 'lodash';", 'Runtime imports must use relative paths inside the extension package.'],
    ["import x from '../../outside.js';", 'Runtime imports cannot leave the extension package.'],
    ["import x from './missing';", 'The extension package is missing an imported runtime module.'],
    ["import x from './data.json';", 'Runtime imports must point to packaged JavaScript modules.'],
    ["import x from './cycle.js';", 'Circular runtime module imports are not supported yet.'],
  ])('refuses %s', (source, message) => {
    const { loader } = loaderOf({ 'main.js': source, 'cycle.js': "import m from './main.js';", 'data.json': '{}' });
    expect(() => loader.load('main.js')).toThrow(message);
  });

  it('finds a folder index and refuses text that is not UTF-8', () => {
    const { loader } = loaderOf({ 'main.js': "import './lib';", 'lib/index.js': '' });
    expect(loader.load('main.js')).toBe('blob:m2');
    const broken = new RuntimeModuleLoader([{ path: 'main.js', bytes: new Uint8Array([0xff, 0xfe]) }], () => 'blob:x');
    expect(() => broken.load('main.js')).toThrow('The extension entry file must be valid UTF-8.');
  });
});

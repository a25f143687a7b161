// The container checks of the agent dialog.
import { describe, expect, it } from 'vitest';
import {
  buildContainerEnvironment,
  describeContainerImage,
  readContainerEnvironment,
  validateCpuLimit,
  validateImageName,
  validateMemoryLimit,
  validatePackages,
} from '../../src/agents/container-setup';

describe('package lists', () => {
  it.each([
    { apt: ['ffmpeg', 'g++', 'libfoo1.2-dev'], python: ['uv', 'scikit_learn', 'zope.interface'], problem: null },
    { apt: [' FFmpeg ', 'ffmpeg', ''], python: [], problem: null },
    { apt: ['-bad'], python: [], problem: '-bad is not a valid package name.' },
    { apt: ['lib_foo'], python: [], problem: 'lib_foo is not a valid package name.' },
    { apt: [], python: ['numpy>=2'], problem: 'numpy>=2 is not a valid package name.' },
    { apt: [], python: ['.hidden'], problem: '.hidden is not a valid package name.' },
  ])('apt $apt and python $python give $problem', ({ apt, python, problem }) => {
    expect(validatePackages(apt, python)).toBe(problem);
  });

  it('allows 48 packages per list and refuses the 49th, counting repeats once', () => {
    const names = (n: number) => Array.from({ length: n }, (_, i) => `pkg${i}`);
    expect(validatePackages([...names(48), 'PKG0'], [])).toBeNull();
    expect(validatePackages(names(49), [])).toBe('Choose 48 packages or fewer.');
    expect(validatePackages([], names(49))).toBe('Choose 48 packages or fewer.');
  });

  it('normalises the lists and attaches a rebuild id only to a rebuild with packages', () => {
    const plain = buildContainerEnvironment([' Pandoc', 'ffmpeg', 'pandoc'], ['UV'], false);
    expect(plain).toEqual({ apt_packages: ['ffmpeg', 'pandoc'], python_packages: ['uv'] });
    expect(buildContainerEnvironment([], [], true)).toEqual({ apt_packages: [], python_packages: [] });
    const rebuilt = buildContainerEnvironment(['ffmpeg'], [], true);
    expect(rebuilt.rebuild_id).toMatch(/^r-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  });

  it.each([
    { stored: null, read: { apt_packages: [], python_packages: [] } },
    { stored: 'text', read: { apt_packages: [], python_packages: [] } },
    {
      stored: { apt_packages: ['B', 'a', 3], python_packages: 'x', rebuild_id: ' r-1 ' },
      read: { apt_packages: ['a', 'b'], python_packages: [], rebuild_id: 'r-1' },
    },
  ])('reads a stored environment $stored', ({ stored, read }) => {
    expect(readContainerEnvironment(stored)).toEqual(read);
  });
});

describe('images and limits', () => {
  it.each([
    { image: 'debian:12', problem: null },
    { image: 'ghcr.io/acme/tools@sha256:abc', problem: null },
    { image: 'https://ghcr.io/acme/tools', problem: 'Use the image name without https://.' },
    { image: '   ', problem: 'Enter an image name.' },
    {
      image: 'my image',
      problem:
        'Image names can only use letters, numbers, dots, dashes, slashes, colons, plus signs, underscores, or @.',
    },
    {
      image: `a${'b'.repeat(255)}`,
      problem:
        'Image names can only use letters, numbers, dots, dashes, slashes, colons, plus signs, underscores, or @.',
    },
  ])('image "$image" gives $problem', ({ image, problem }) => {
    expect(validateImageName(image)).toBe(problem);
  });

  it.each([
    { cpu: '', problem: null },
    { cpu: '0.25', problem: null },
    { cpu: '64', problem: null },
    { cpu: '0.2', problem: 'CPU must be between 0.25 and 64 cores.' },
    { cpu: '65', problem: 'CPU must be between 0.25 and 64 cores.' },
    { cpu: 'two', problem: 'CPU must be between 0.25 and 64 cores.' },
  ])('CPU "$cpu" gives $problem', ({ cpu, problem }) => {
    expect(validateCpuLimit(cpu)).toBe(problem);
  });

  it.each([
    { memory: '', problem: null },
    { memory: '256', problem: null },
    { memory: '262144', problem: null },
    { memory: '255', problem: 'Memory must be between 256 and 262144 MB.' },
    { memory: '512.5', problem: 'Memory must be between 256 and 262144 MB.' },
    { memory: '262145', problem: 'Memory must be between 256 and 262144 MB.' },
  ])('memory "$memory" gives $problem', ({ memory, problem }) => {
    expect(validateMemoryLimit(memory)).toBe(problem);
  });

  it.each([
    { image: 'debian:12', apt: [], python: [], text: 'Custom image · debian:12' },
    { image: null, apt: [], python: [], text: 'Vesk Tarn image' },
    { image: null, apt: ['ffmpeg'], python: [], text: 'Vesk Tarn image + 1 tool' },
    { image: null, apt: ['ffmpeg'], python: ['uv'], text: 'Vesk Tarn image + 2 tools' },
  ])('describes $image with $apt and $python as "$text"', ({ image, apt, python, text }) => {
    expect(describeContainerImage(image, { apt_packages: apt, python_packages: python })).toBe(text);
  });
});

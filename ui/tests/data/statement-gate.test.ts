import { describe, expect, it } from 'vitest';
import { StatementGate } from '../../src/data/statement-gate';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('StatementGate', () => {
  it('lets a pause begin only after the statements in flight have finished', async () => {
    const gate = new StatementGate();
    const statement = deferred();
    const running = gate.run(() => statement.promise);
    let paused = false;
    const pause = gate.beginPause().then(() => (paused = true));
    await settle();
    expect(paused).toBe(false);
    statement.resolve();
    await running;
    await pause;
    expect(paused).toBe(true);
  });

  it('holds statements while any holder keeps the pause and releases them after the last', async () => {
    const gate = new StatementGate();
    await gate.beginPause();
    await gate.beginPause();
    const order: string[] = [];
    const waiting = gate.run(async () => order.push('statement'));
    await settle();
    gate.endPause();
    await settle();
    expect(order).toEqual([]);
    gate.endPause();
    await waiting;
    expect(order).toEqual(['statement']);
    expect(gate.paused).toBe(false);
  });

  it('counts a failed statement out of flight and passes its error on', async () => {
    const gate = new StatementGate();
    await expect(gate.run(() => Promise.reject(new Error('busy')))).rejects.toThrow('busy');
    await gate.beginPause();
    expect(gate.paused).toBe(true);
    gate.endPause();
    gate.endPause();
    expect(gate.paused).toBe(false);
  });
});

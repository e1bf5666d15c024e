import { beforeAll, describe, expect, it } from 'vitest';
import { applyLanguage } from '../../shell';
import { confirmSignOut } from './sign-out-guard';

describe('signing out with unsent changes', () => {
  beforeAll(() => applyLanguage('en'));

  // pending before, answers given in order, pending after the sync (null: no sync), expected outcome, asks made
  it.each([
    ['nothing unsent: no question', 0, [], null, true, 0],
    ['sends them and goes once they are out', 2, [true], 0, true, 1],
    ['the send failed: asks again and goes when told to', 2, [true, true], 2, true, 2],
    ['the send failed: stays when told to', 2, [true, false], 1, false, 2],
    ['declines the send, then stays', 3, [false, false], null, false, 2],
    ['declines the send, then goes anyway', 3, [false, true], null, true, 2],
  ] as const)('%s', async (_, before, answers, after, outcome, asks) => {
    let pending: number = before;
    const questions: string[] = [];
    const queue = [...answers];
    let synced = false;
    const result = await confirmSignOut({
      pending: () => pending,
      sync: async () => {
        synced = true;
        if (after === null) throw new Error('no sync expected');
        pending = after;
        if (after > 0) throw new Error('offline');
      },
      ask: (message) => {
        questions.push(message);
        return Promise.resolve(queue.shift() ?? false);
      },
    });
    expect(result).toBe(outcome);
    expect(questions).toHaveLength(asks);
    expect(synced).toBe(after !== null);
    if (asks) expect(questions[0]).toMatch(`${before} changes not sent yet. Send them now`);
    if (asks > 1) expect(questions[1]).toMatch(`${after ?? before} changes not sent yet. Sign out anyway?`);
  });
});

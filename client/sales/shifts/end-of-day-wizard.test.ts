// @vitest-environment happy-dom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createApp, nextTick, type App } from 'vue';
import { entities } from '../../app/features';
import { applyLanguage } from '../../shell';
import type { LocalDb } from '../../storage';
import { tillFixture } from '../till/testing';
import { openShift, type Shift } from './current-shift';
import EndOfDayWizard from './EndOfDayWizard.vue';

const TENANT = { currencies: [{ code: 'LYD', rate: 1, base: true }] };
let app: App | null = null;
let root: HTMLElement;

beforeAll(() => applyLanguage('en'));
afterEach(() => {
  app?.unmount();
  root?.remove();
  app = null;
});

async function settle() {
  for (let i = 0; i < 5; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
}

function mount(db: LocalDb, shift: Shift | null) {
  const cancelled: number[] = [];
  root = document.createElement('div');
  document.body.append(root);
  app = createApp(EndOfDayWizard, {
    db,
    sync: null,
    shift,
    tenant: TENANT,
    methodLabel: (key: string) => key,
    onCancel: () => cancelled.push(1),
  });
  app.mount(root);
  return cancelled;
}

describe('end-of-day wizard', () => {
  it('shows why the summary failed and lets the cashier cancel', async () => {
    const f = await tillFixture(entities, TENANT);
    const shift = await openShift(f.db, f.sync, 100);
    const broken = { ...f.db, select: () => Promise.reject(new Error('database is locked')) } as LocalDb;
    const cancelled = mount(broken, shift);
    await settle();
    expect(root.querySelector('[data-part="end-of-day-error"]')?.textContent).toBe('database is locked');
    expect(root.textContent).not.toContain('…');
    root.querySelector<HTMLButtonElement>('[data-action="cancel"]')!.click();
    expect(cancelled).toHaveLength(1);
  });

  it('counts notes in whole pieces only', async () => {
    const f = await tillFixture(entities, TENANT);
    const cancelled = mount(f.db, await openShift(f.db, f.sync, 0));
    await settle();
    const fifties = root.querySelector<HTMLInputElement>('[data-denomination="50"]')!;
    fifties.value = '2.5';
    fifties.dispatchEvent(new Event('input'));
    await nextTick();
    expect(fifties.value).toBe('2');
    expect(root.querySelector('[data-part="counted"]')?.textContent).toContain('100.00');
    expect(cancelled).toHaveLength(0);
  });
});

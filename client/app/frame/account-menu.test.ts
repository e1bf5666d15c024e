// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { createApp, nextTick, type App } from 'vue';
import { session } from '../../sync';
import AccountMenu from './AccountMenu.vue';

let app: App | null = null;
let root: HTMLElement;

afterEach(() => {
  app?.unmount();
  root.remove();
  session.profile = null;
});

async function openMenu(profile: typeof session.profile) {
  session.profile = profile;
  root = document.createElement('div');
  document.body.append(root);
  app = createApp(AccountMenu);
  app.mount(root);
  root.querySelector<HTMLButtonElement>('[data-testid="account-menu"]')!.click();
  await nextTick();
  return (id: string) => root.querySelector<HTMLElement>(`[data-testid="${id}"]`);
}

describe('account menu', () => {
  it("lets a cashier, who has no settings, set up this device's receipt printer", async () => {
    const find = await openMenu({ name: 'Sara', abilities: ['sync'], features: { cashier: true } });
    expect(find('account-settings')).toBeNull();
    find('account-printer')!.click();
    await nextTick();
    expect(find('account-panel')).toBeNull();
    expect(find('printer-settings')).not.toBeNull();
    find('printer-close')!.click();
    await nextTick();
    expect(find('printer-settings')).toBeNull();
  });

  it('offers no printer to an account without local screens', async () => {
    const find = await openMenu({ name: 'Partner', role: 'partner', abilities: [] });
    expect(find('account-printer')).toBeNull();
  });
});

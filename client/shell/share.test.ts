// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mailLink, shareOnWhatsApp, whatsAppLink } from './share';

describe('share links', () => {
  it.each([
    ['+218 91-234 5678', 'https://wa.me/218912345678?text=a%20b%0A%D8%B4'],
    ['00218912345678', 'https://wa.me/218912345678?text=a%20b%0A%D8%B4'],
    [null, 'https://wa.me/?text=a%20b%0A%D8%B4'],
  ])('WhatsApp to %s', (phone, link) => {
    expect(whatsAppLink('a b\nش', phone)).toBe(link);
  });

  it('mails with subject and body encoded', () => {
    expect(mailLink('a+b@shop.test', 'Shop · POS-1', 'x & y')).toBe(
      'mailto:a%2Bb%40shop.test?subject=Shop%20%C2%B7%20POS-1&body=x%20%26%20y',
    );
  });
});

describe('WhatsApp share', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    delete (window as { tovikHost?: unknown }).tovikHost;
  });

  it.each([
    ['the host opens it', { openExternal: () => Promise.resolve(null) }, null, 'opened'],
    ['the host finds no handler', { openExternal: () => Promise.reject(new Error('no handler')) }, null, 'copied'],
    ['a browser tab opens', undefined, {}, 'opened'],
    ['the browser blocks the tab', undefined, null, 'copied'],
  ])('%s', async (_name, host, tab, outcome) => {
    const copied: string[] = [];
    const opened: string[] = [];
    if (host) Object.defineProperty(window, 'tovikHost', { value: host, configurable: true });
    vi.stubGlobal('open', (url: string) => {
      opened.push(url);
      return tab;
    });
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: (text: string) => Promise.resolve(void copied.push(text)) },
      configurable: true,
    });
    expect(await shareOnWhatsApp('Paid 5', '0091 1')).toBe(outcome);
    expect(copied).toEqual(outcome === 'copied' ? ['Paid 5'] : []);
    if (!host) expect(opened).toEqual(['https://wa.me/911?text=Paid%205']);
  });
});

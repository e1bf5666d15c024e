// A customer's statement of account: a PDF the server draws from its own records.
import { language, saveFile } from '../../shell';
import { apiFetch, jsonBody } from '../../sync';

export const OFFLINE_STATEMENT = 'Connect to the internet to download the statement.';

/** Fetches the statement of one customer in one currency, in the interface language, and saves it; false when cancelled. */
export async function downloadStatement(clientUuid: string, currency: string, customer: string): Promise<boolean> {
  const query = new URLSearchParams({ lang: language.value });
  if (currency) query.set('currency', currency);
  const reply = await apiFetch(`/clients/${encodeURIComponent(clientUuid)}/statement/pdf?${query.toString()}`);
  if (!reply.ok) {
    const message = (await jsonBody(reply)).message;
    throw new Error(typeof message === 'string' && message ? message : `HTTP ${reply.status}`);
  }
  const bytes = new Uint8Array(await reply.arrayBuffer());
  const name = [customer.trim() || 'customer', currency].filter(Boolean).join(' ');
  return saveFile(`${name} statement.pdf`, bytes, 'application/pdf');
}

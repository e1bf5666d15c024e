/**
 * Asks the user to confirm. The desktop host's `confirm` answers with a
 * promise (always truthy as it stands), a browser's with a boolean: every
 * caller goes through here and waits for the actual answer.
 */
export async function askConfirm(message: string): Promise<boolean> {
  try {
    const answer: unknown = window.confirm(message);
    return (await answer) === true;
  } catch {
    return false;
  }
}

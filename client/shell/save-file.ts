// Saving downloaded bytes as a file the user keeps: through the host's save
// dialog in the desktop window, as a browser download elsewhere.

interface HostFiles {
  saveDialog(suggestedName: string, extension: string): Promise<string | null>;
  writeFile(path: string, base64: string): Promise<unknown>;
  writeDocument?(relativePath: string, base64: string, createFolders: boolean): Promise<unknown>;
  openPath(path: string): Promise<unknown>;
}

function hostFiles(): HostFiles | null {
  const host = (window as { tovikHost?: HostFiles }).tovikHost;
  return host && typeof host.saveDialog === 'function' ? host : null;
}

/** A name every file system takes: reserved characters and control characters become "_". */
export function cleanFileName(name: string): string {
  const cleaned = name.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, '_').trim();
  return cleaned || 'download';
}

const DOCUMENT_EXTENSIONS = new Set(['pdf', 'csv', 'txt', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp']);

/** Whether the saved file (by the name the user gave it in the dialog) is a document to show. */
export function opensAsDocument(path: string): boolean {
  const base = path.split(/[\\/]/).pop() ?? '';
  const dot = base.lastIndexOf('.');
  return dot > 0 && DOCUMENT_EXTENSIONS.has(base.slice(dot + 1).toLowerCase());
}

function base64Of(bytes: Uint8Array): string {
  let text = '';
  const CHUNK = 0x8000;
  for (let at = 0; at < bytes.length; at += CHUNK) text += String.fromCharCode(...bytes.subarray(at, at + CHUNK));
  return btoa(text);
}

/**
 * Saves the bytes under a cleaned name. In the window the user picks the
 * place and the file then opens; false when the dialog was cancelled.
 */
export async function saveFile(name: string, bytes: Uint8Array, type = 'application/octet-stream'): Promise<boolean> {
  const fileName = cleanFileName(name);
  const host = hostFiles();
  if (host) {
    const dot = fileName.lastIndexOf('.');
    const path = await host.saveDialog(fileName, dot > 0 ? fileName.slice(dot + 1) : '');
    if (!path) return false;
    await host.writeFile(path, base64Of(bytes));
    // The file is saved; not opening it is no failure. Only documents are
    // opened: handing anything else to the default application would run it.
    if (opensAsDocument(path)) await host.openPath(path).catch(() => {});
    return true;
  }
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return true;
}

/**
 * Writes the bytes into the user's Documents folder without asking (a
 * record kept for the user, not a download they asked for). Outside the
 * desktop window it becomes a browser download. Resolves the saved path.
 */
export async function saveToDocuments(folder: string, name: string, bytes: Uint8Array): Promise<string> {
  const fileName = cleanFileName(name);
  const host = hostFiles();
  if (host?.writeDocument) {
    const path = await host.writeDocument(`${cleanFileName(folder)}/${fileName}`, base64Of(bytes), true);
    return typeof path === 'string' ? path : fileName;
  }
  await saveFile(fileName, bytes, 'application/json');
  return fileName;
}

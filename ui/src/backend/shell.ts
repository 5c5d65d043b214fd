// The desktop's own services: open a link in the default application, show a
// file or folder in the file manager. Both go through the command channel;
// the back end decides which URLs it hands on.

import type { Transport } from "./transport";

export const SHELL_OPEN = "__shell/open";
export const SHELL_REVEAL = "__shell/reveal";

export interface ShellService {
  kind: "desktop";
  reveal(paths: string | readonly string[]): Promise<void>;
  openExternal(url: string): Promise<void>;
}

export function makeShell(transport: Transport): ShellService {
  return {
    kind: "desktop",
    async reveal(paths) {
      const list = typeof paths === "string" ? [paths] : [...paths];
      // One path per request; in order, so the last one shown is the last given.
      for (const path of list) await transport.invoke(SHELL_REVEAL, { path });
    },
    async openExternal(url) {
      await transport.invoke(SHELL_OPEN, { url });
    },
  };
}

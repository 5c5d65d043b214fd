// Which table the dock's table shows, asked for by other panels.

import { createStore, useStore } from "../../state/store";

export interface TableRequest {
  source: string;
  table: string;
  /** Bumped on every request so that asking for the same table again still counts. */
  n: number;
}

export const tableRequest = createStore<{ request: TableRequest | null; open: boolean }>({ request: null, open: false });
export const useTableRequest = () => useStore(tableRequest, (s) => s);

export function openTable(source: string, table: string) {
  tableRequest.set((s) => ({ request: { source, table, n: (s.request?.n ?? 0) + 1 }, open: true }));
}

export function closeTable() {
  tableRequest.set({ open: false });
}

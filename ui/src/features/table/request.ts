// Which tab the bottom strip shows, and which table the table tab shows when
// another panel asks for one.

import { createStore, useStore } from "../../state/store";

export type DockTab = "table" | "info" | "media";

export interface TableRequest {
  source: string;
  table: string;
  /** Bumped on every request so that asking for the same table again still counts. */
  n: number;
}

export const tableRequest = createStore<{ request: TableRequest | null; tab: DockTab | null }>({ request: null, tab: null });
export const useTableRequest = () => useStore(tableRequest, (s) => s);

export function openTable(source: string, table: string) {
  tableRequest.set((s) => ({ request: { source, table, n: (s.request?.n ?? 0) + 1 }, tab: "table" }));
}

export function showTab(tab: DockTab | null) {
  tableRequest.set({ tab });
}

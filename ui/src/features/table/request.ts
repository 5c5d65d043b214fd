// A table asked for by another panel (the layers panel's feature count).
// Vector-file tables have no selection of their own to carry the request.

import { createStore, useStore } from "../../state/store";
import { showDockTab } from "../../state/shell";

export interface TableRequest {
  source: string;
  table: string;
  /** Bumped on every request so that asking for the same table again still counts. */
  n: number;
}

const store = createStore<{ request: TableRequest | null }>({ request: null });
export const useTableRequest = () => useStore(store, (s) => s.request);

export function openTable(source: string, table: string) {
  store.set((s) => ({ request: { source, table, n: (s.request?.n ?? 0) + 1 } }));
  showDockTab("table");
}

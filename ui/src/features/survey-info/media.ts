// Each archive's media list, asked for once, when its Media tab first shows.

import { useEffect } from "react";
import { errorText, surveysApi, type MediaItem } from "../../backend";
import { createStore, useStore } from "../../state/store";

type Entry = { items: MediaItem[] | null; error: string | null };
const store = createStore<{ byArchive: Record<string, Entry> }>({ byArchive: {} });

export function useMedia(archiveId: string | null): Entry {
  const entry = useStore(store, (s) => (archiveId ? s.byArchive[archiveId] : undefined));
  useEffect(() => {
    if (!archiveId || store.get().byArchive[archiveId]) return;
    const put = (e: Entry) => store.set((s) => ({ byArchive: { ...s.byArchive, [archiveId]: e } }));
    put({ items: null, error: null });
    surveysApi.media(archiveId).then(
      (items) => put({ items, error: null }),
      (err) => put({ items: null, error: errorText(err) }),
    );
  }, [archiveId]);
  return entry ?? { items: null, error: null };
}

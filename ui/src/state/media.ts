// An archive's photos and videos, fetched with `list_media` the first time
// the media tab or a popup shows them for it, and kept per archive.

import { errorText, surveysApi, type MediaItem } from "../backend";
import { documents } from "./documents";
import { createStore, useStore } from "./store";

export interface MediaState {
  media: Record<string, MediaItem[]>;
  /** Why `list_media` failed, per archive id (the media tab shows it instead of waiting). */
  mediaErrors: Record<string, string>;
}

export const mediaCache = createStore<MediaState>({ media: {}, mediaErrors: {} });

export const useMedia = <T,>(pick: (s: MediaState) => T): T => useStore(mediaCache, pick);

const loading = new Set<string>();
const stillOpen = (id: string) => documents.get().archives.some((a) => a.id === id);

/** Asks for the archive's list unless it is known, failed or on its way. */
export async function loadMedia(id: string) {
  const s = mediaCache.get();
  if (id in s.media || id in s.mediaErrors || loading.has(id)) return;
  loading.add(id);
  try {
    const list = await surveysApi.media(id);
    if (stillOpen(id)) mediaCache.set((m) => ({ media: { ...m.media, [id]: list } }));
  } catch (err) {
    if (stillOpen(id)) mediaCache.set((m) => ({ mediaErrors: { ...m.mediaErrors, [id]: errorText(err) } }));
  } finally {
    loading.delete(id);
  }
}

/** A closed archive's media go with it. */
export function forgetMedia(id: string) {
  mediaCache.set((m) => {
    const media = { ...m.media };
    delete media[id];
    const mediaErrors = { ...m.mediaErrors };
    delete mediaErrors[id];
    return { media, mediaErrors };
  });
}

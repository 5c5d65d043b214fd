// Swipe comparison: which rasters can be laid right of the handle.

export interface CompareCandidate {
  key: string;
  name: string;
}

interface RasterLike {
  view: { id: string; name: string };
}
interface TilesetLike {
  index: number;
  is_vector: boolean;
  file: string;
}

/** The open rasters, then the raster tilesets of the active archive. */
export function compareCandidates(rasters: RasterLike[], tilesets: TilesetLike[]): CompareCandidate[] {
  return [
    ...rasters.map((r) => ({ key: `raster:${r.view.id}`, name: r.view.name })),
    ...tilesets.filter((t) => !t.is_vector).map((t) => ({ key: `tileset:${t.index}`, name: t.file.split(/[\\/]/).filter(Boolean).pop() ?? t.file })),
  ];
}

/** The chosen candidate stays while it is still offered, else the first one (or none). */
export function keepOrFirst(chosen: string | null, candidates: CompareCandidate[]): string | null {
  if (chosen && candidates.some((c) => c.key === chosen)) return chosen;
  return candidates[0]?.key ?? null;
}

/** The handle within the map: 0 .. width. */
export const clampHandle = (x: number, width: number) => Math.min(Math.max(0, width), Math.max(0, x));

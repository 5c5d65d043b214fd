import { ChevronLeft, ChevronRight, ImageOff, MapPin, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { mediaUrl, type FileEntry, type MediaItem } from "../../backend";
import { formatSize } from "../../lib/format";
import { durationText, fileNameOf, isMediaFile, mediaLabel, mediaRoot, missingText, originalOf, thumbSrc, WHOLE_VIDEO_LIMIT } from "../../lib/media";
import "./MediaViewer.css";

interface Props {
  items: MediaItem[];
  index: number;
  /** The archive the files come from; none for a vector file's objects, whose files only their thumbnails stand for. */
  archiveId: string | null;
  files: FileEntry[] | null;
  onIndex(i: number): void;
  onClose(): void;
  onLocate?(item: MediaItem): void;
}

type VideoState = { src: string; blob: boolean } | { error: string } | null;

/** A video: small ones are read whole and played from memory; large ones stream from the route. */
function useVideo(archiveId: string | null, item: MediaItem | undefined, files: FileEntry[] | null): VideoState {
  const [state, setState] = useState<{ key: string; v: VideoState }>({ key: "", v: null });
  const path = archiveId !== null && item?.kind === "video" && isMediaFile(item.path) ? item.path : null;
  const root = archiveId !== null && item ? mediaRoot(archiveId, item.qv_source) : null;
  const key = path ? `${root}/${path}` : "";
  useEffect(() => {
    if (!path || root === null) return;
    const url = mediaUrl(root, path);
    const size = files?.find((f) => f.path === path)?.size ?? item?.file_size ?? 0;
    if (size > WHOLE_VIDEO_LIMIT) {
      queueMicrotask(() => setState({ key, v: { src: url, blob: false } }));
      return;
    }
    let live = true;
    let made: string | null = null;
    fetch(url)
      .then(async (r) => {
        if (!r.ok) throw new Error(`${r.status} ${r.statusText}`);
        const blob = await r.blob();
        if (!live) return;
        made = URL.createObjectURL(blob);
        setState({ key, v: { src: made, blob: true } });
      })
      .catch((err: unknown) => live && setState({ key, v: { error: err instanceof Error ? err.message : String(err) } }));
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
    // The item's identity is its path within the archive.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return state.key === key ? state.v : null;
}

/** What stands in for a file this page cannot show: the name the object recorded, or the file's own name. */
function missing(item: MediaItem) {
  return missingText({ text: item.text ?? (item.path ? fileNameOf(item.path) : null) });
}

export function MediaViewer({ items, index, archiveId, files, onIndex, onClose, onLocate }: Props) {
  const item = items[index];
  const [original, setOriginal] = useState<{ index: number; on: boolean }>({ index, on: false });
  const showOriginal = original.index === index && original.on;
  const video = useVideo(archiveId, item, files);
  const many = items.length > 1;
  const closeButton = useRef<HTMLButtonElement>(null);
  const root = useRef<HTMLDivElement>(null);

  // Focus moves into the viewer and, when it closes, back to what opened it.
  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeButton.current?.focus();
    return () => {
      if (opener?.isConnected) opener.focus();
    };
  }, []);

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
      else if (e.key === "ArrowLeft" && many) onIndex((index - 1 + items.length) % items.length);
      else if (e.key === "ArrowRight" && many) onIndex((index + 1) % items.length);
      else if (e.key === "Tab" && root.current) {
        // Tab stays within the viewer: the page below is covered.
        const stops = [...root.current.querySelectorAll<HTMLElement>("button, video[controls]")];
        const at = stops.indexOf(document.activeElement as HTMLElement);
        if (!stops.length) return;
        const next = at < 0 ? 0 : (at + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
        stops[next]!.focus();
      } else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener("keydown", key, { capture: true });
    return () => window.removeEventListener("keydown", key, { capture: true });
  }, [index, items.length, many, onClose, onIndex]);

  if (!item) return null;
  const thumb = thumbSrc(item.thumbnail_base64);
  const served = (p: string | null): p is string => archiveId !== null && isMediaFile(p);
  const orig = item.kind === "photo" && served(item.path) ? originalOf(item.path, files) : null;
  const photoPath = showOriginal && orig ? orig : item.path;
  const missingBody = <div className="media-viewer__missing"><ImageOff size={32} aria-hidden /><p>{missing(item)}</p></div>;
  let body;
  if (item.kind === "photo") {
    body = served(photoPath) ? <img className="media-viewer__img" src={mediaUrl(mediaRoot(archiveId!, item.qv_source), photoPath)} alt={mediaLabel(item)} data-testid="media-photo" />
      : thumb ? <img className="media-viewer__img" src={thumb} alt={mediaLabel(item)} data-testid="media-photo" />
      : missingBody;
  } else if (!served(item.path)) {
    body = thumb ? <img className="media-viewer__img" src={thumb} alt={mediaLabel(item)} /> : missingBody;
  } else if (video && "error" in video) {
    body = <p className="media-viewer__missing">{`The video could not be read: ${video.error}`}</p>;
  } else if (video) {
    body = <video className="media-viewer__img" src={video.src} controls autoPlay poster={thumb ?? undefined} data-testid="media-video" />;
  } else {
    body = (
      <div className="media-viewer__missing">
        {thumb && <img src={thumb} alt="" className="media-viewer__dim" />}
        <p>{item.file_size ? `Loading video (${formatSize(item.file_size)})…` : "Loading video…"}</p>
      </div>
    );
  }
  const foot = [
    item.layer_name ?? item.table,
    item.field_label ?? "",
    item.captured_at ? (Number.isFinite(Date.parse(item.captured_at)) ? new Date(item.captured_at).toLocaleString() : item.captured_at) : "-",
    item.lat !== null && item.lon !== null ? `${item.lat.toFixed(5)}, ${item.lon.toFixed(5)}` : "",
    item.heading !== null ? `heading ${Math.round(item.heading)}°` : "",
    durationText(item.duration) ?? "",
    item.file_size !== null ? formatSize(item.file_size) : "",
    item.tags ? `tags: ${item.tags}` : "",
  ].filter(Boolean);
  // Drawn at the page's top level: a panel's own stacking order must not put
  // the map's popups above the full-window viewer.
  return createPortal(
    <div ref={root} className="media-viewer" role="dialog" aria-modal="true" aria-label={mediaLabel(item)} data-testid="media-viewer" onMouseDown={(e) => e.stopPropagation()}>
      <header className="media-viewer__head">
        <strong>{mediaLabel(item)}</strong>
        <span data-testid="media-viewer-position">{` ${index + 1} / ${items.length}`}</span>
        {onLocate && (
          <button className="media-viewer__btn" onClick={() => onLocate(item)}><MapPin size={14} aria-hidden /> Show on map</button>
        )}
        {orig && (
          <button className="media-viewer__btn" onClick={() => setOriginal({ index, on: !showOriginal })}>
            {showOriginal ? "watermarked" : "original"}
          </button>
        )}
        <button ref={closeButton} className="media-viewer__btn media-viewer__close" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <div className="media-viewer__stage">
        {many && (
          <button className="media-viewer__nav" title="Previous (←)" aria-label="Previous (←)"
            onClick={() => onIndex((index - 1 + items.length) % items.length)}><ChevronLeft size={28} /></button>
        )}
        {body}
        {many && (
          <button className="media-viewer__nav" title="Next (→)" aria-label="Next (→)"
            onClick={() => onIndex((index + 1) % items.length)}><ChevronRight size={28} /></button>
        )}
      </div>
      <footer className="media-viewer__foot">
        <span>{foot.join(" · ")}</span>
        {item.description && <p>{item.description}</p>}
      </footer>
    </div>,
    document.body,
  );
}

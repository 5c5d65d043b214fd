import { useVirtualizer } from "@tanstack/react-virtual";
import { Image as ImageIcon, Play, Video } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { mediaUrl, type FileEntry, type MediaItem } from "../../backend";
import { MediaViewer } from "../../components/shell/MediaViewer";
import { formatCount } from "../../lib/format";
import { mediaRoot } from "../../lib/media";
import {
  durationText, filterMedia, formatTime, gridColumns, mediaGroups, mediaLabel, mediaPathAllowed, shownLine, thumbnailSrc, type MediaKind,
} from "./rules";
import "./SurveyInfo.css";

interface Props {
  archiveId: string;
  items: MediaItem[] | null;
  error: string | null;
  /** The archive's files: a photo with an original beside it offers both. */
  files?: FileEntry[] | null;
  onLocate?(item: MediaItem): void;
}

function Picture({ archiveId, m }: { archiveId: string; m: MediaItem }) {
  const thumb = thumbnailSrc(m.thumbnail_base64);
  if (thumb) return <img src={thumb} alt="" />;
  if (mediaPathAllowed(m.path)) {
    const url = mediaUrl(mediaRoot(archiveId, m.qv_source), m.path);
    if (m.kind === "photo") return <img src={url} alt="" loading="lazy" />;
    return <video src={`${url}#t=0.5`} preload="metadata" muted />;
  }
  const Icon = m.kind === "video" ? Video : ImageIcon;
  return (
    <span className="media-tile__missing">
      <Icon size={22} aria-hidden />
      <span>{m.text || "not in this export"}</span>
    </span>
  );
}

function MediaTile({ archiveId, m, onOpen }: { archiveId: string; m: MediaItem; onOpen(): void }) {
  const duration = durationText(m.duration);
  return (
    <button
      className="media-tile" title={m.path ?? m.text ?? undefined} onClick={onOpen}
      onKeyDown={(e) => {
        if (e.key === " ") {
          e.preventDefault();
          onOpen();
        }
      }}
    >
      <span className="media-tile__pic">
        <Picture archiveId={archiveId} m={m} />
        {m.kind === "video" && (
          <span className="media-tile__play"><Play size={10} aria-hidden />{duration}</span>
        )}
        {m.field && <span className="media-tile__field">{m.field_label || m.field}</span>}
      </span>
      <span className="media-tile__caption">
        <div>{mediaLabel(m)}</div>
        <div className="is-muted">{m.layer_name || m.table}</div>
        <div className="is-muted">{formatTime(m.captured_at)}</div>
        {m.lat !== null && m.lon !== null && <div className="is-muted">{`${m.lat.toFixed(5)}, ${m.lon.toFixed(5)}`}</div>}
      </span>
    </button>
  );
}

export function MediaTab({ archiveId, items, error, files = null, onLocate }: Props) {
  const [kind, setKind] = useState<MediaKind>("all");
  const [group, setGroup] = useState<string | null>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const [width, setWidth] = useState(800);
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [items]);

  const shown = items ? filterMedia(items, kind, group) : [];
  const cols = gridColumns(width);
  const rowCount = Math.ceil(shown.length / cols);
  const rowHeight = Math.floor((width - 16 - 6 * (cols - 1)) / cols) + 70;
  // Only rows in view are built, so only their pictures are asked for.
  const rows = useVirtualizer({ count: rowCount, getScrollElement: () => scroller.current, estimateSize: () => rowHeight, overscan: 2 });
  useEffect(() => rows.measure(), [rowHeight, rows]);

  if (error) return <p className="attr-table__error" role="alert">{error}</p>;
  if (!items) return <p className="attr-table__none">Loading photos and videos…</p>;
  if (!items.length) return <p className="attr-table__none">No photos or videos in this backup.</p>;
  const photos = items.filter((m) => m.kind === "photo").length;
  const button = (k: MediaKind, label: string) => (
    <button className="kit-button kit-button--secondary" aria-pressed={kind === k} onClick={() => setKind(k)}>{label}</button>
  );
  return (
    <div className="survey-media">
      <div className="survey-media__filters">
        {button("all", `All (${formatCount(items.length)})`)}
        {button("photo", `Photos (${formatCount(photos)})`)}
        {button("video", `Videos (${formatCount(items.length - photos)})`)}
        <select aria-label="Layer and field" value={group ?? ""} onChange={(e) => setGroup(e.target.value || null)}>
          <option value="">every layer and field</option>
          {mediaGroups(items).map((g) => <option key={g.key} value={g.key}>{g.label}</option>)}
        </select>
        <span data-testid="media-shown">{shownLine(shown.length)}</span>
      </div>
      <div className="survey-media__grid" ref={scroller}>
        <div style={{ height: rows.getTotalSize(), position: "relative" }}>
          {rows.getVirtualItems().map((r) => (
            <div key={r.key} className="survey-media__row" style={{ gridTemplateColumns: `repeat(${cols}, 1fr)`, transform: `translateY(${r.start}px)`, height: rowHeight - 6 }}>
              {shown.slice(r.index * cols, r.index * cols + cols).map((m, k) => (
                <MediaTile key={`${m.table}:${m.fid}:${m.field}:${m.seq}:${k}`} archiveId={archiveId} m={m} onOpen={() => setViewing(r.index * cols + k)} />
              ))}
            </div>
          ))}
        </div>
      </div>
      {viewing !== null && (
        <MediaViewer items={shown} index={viewing} archiveId={archiveId} files={files} onIndex={setViewing} onClose={() => setViewing(null)}
          onLocate={onLocate && ((m) => { setViewing(null); onLocate(m); })} />
      )}
    </div>
  );
}

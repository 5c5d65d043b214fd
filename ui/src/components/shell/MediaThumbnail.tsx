import { Film, Image as ImageIcon, Play } from "lucide-react";
import { useState } from "react";
import { mediaUrl, type MediaItem } from "../../backend";
import { durationText, fileNameOf, isMediaFile, mediaRoot, thumbSrc } from "../../lib/media";
import "./MediaViewer.css";

/**
 * A media tile: the embedded thumbnail, else (with an archive to read from)
 * the photo itself or a video's frame at half a second, else a symbol.
 * Videos carry a play badge and, when known, their duration.
 */
export function MediaThumbnail({ item, archiveId, badge = "sm" }: { item: MediaItem; archiveId: string | null; badge?: "sm" | "md" }) {
  const [failed, setFailed] = useState(false);
  const thumb = thumbSrc(item.thumbnail_base64);
  const file = archiveId !== null && isMediaFile(item.path) ? mediaUrl(mediaRoot(archiveId, item.qv_source), item.path) : null;
  const title = item.path ? fileNameOf(item.path) : item.text ?? "";
  const duration = item.kind === "video" ? durationText(item.duration) : null;
  let picture;
  if (failed) picture = null;
  else if (thumb) picture = <img src={thumb} alt="" loading="lazy" onError={() => setFailed(true)} />;
  else if (file && item.kind === "photo") picture = <img src={file} alt="" loading="lazy" onError={() => setFailed(true)} />;
  else if (file) picture = <video src={`${file}#t=0.5`} preload="metadata" muted onError={() => setFailed(true)} />;
  return (
    <span className="media-thumb" title={title} data-kind={item.kind}>
      {picture ?? (item.kind === "video" ? <Film size={22} aria-hidden /> : <ImageIcon size={22} aria-hidden />)}
      {item.kind === "video" && (
        <span className={`media-thumb__play media-thumb__play--${badge}${picture ? "" : " media-thumb__play--corner"}`}><Play size={badge === "md" ? 16 : 11} aria-hidden /></span>
      )}
      {duration && <span className="media-thumb__duration">{duration}</span>}
    </span>
  );
}

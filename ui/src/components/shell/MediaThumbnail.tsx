import { Film, Image as ImageIcon, Play } from "lucide-react";
import { useState } from "react";
import { mediaUrl, type MediaItem } from "../../backend";
import { fileNameOf, isMediaFile, thumbSrc } from "../../lib/media";

/** A media tile: the thumbnail, else the photo itself, else a symbol; videos carry a play badge. */
export function MediaThumbnail({ item, archiveId, badge = "sm" }: { item: MediaItem; archiveId: string; badge?: "sm" | "md" }) {
  const [failed, setFailed] = useState(false);
  const thumb = thumbSrc(item.thumbnail_base64);
  const src = thumb ?? (item.kind === "photo" && isMediaFile(item.path) ? mediaUrl(archiveId, item.path) : null);
  const title = item.path ? fileNameOf(item.path) : item.text ?? "";
  return (
    <span className="media-thumb" title={title}>
      {src && !failed ? (
        <img src={src} alt="" loading="lazy" onError={() => setFailed(true)} />
      ) : item.kind === "video" ? (
        <Film size={22} aria-hidden />
      ) : (
        <ImageIcon size={22} aria-hidden />
      )}
      {item.kind === "video" && (
        <span className={`media-thumb__play media-thumb__play--${badge}`}><Play size={badge === "md" ? 16 : 11} aria-hidden /></span>
      )}
    </span>
  );
}

// The Info tab of an open survey: its facts (checksum verdict, coordinate
// system, counts of photos and videos) and the card of its tables.
import { Check } from "lucide-react";
import type { BackupInfo } from "../../backend";
import { formatSize } from "../../lib/format";
import { catalogueRow, checksumBadge, countText, crsText, crsTooltip, formatTime, tilesetsText } from "./rules";
import "./SurveyInfo.css";

function Row({ k, v, title }: { k: string; v: string; title?: string }) {
  return (
    <tr>
      <th scope="row">{k}</th>
      <td title={title}>{v}</td>
    </tr>
  );
}

export function InfoTab({ info }: { info: BackupInfo }) {
  const badge = checksumBadge(info);
  const cs = (info.content_summary ?? {}) as Record<string, unknown>;
  const crs = info.crs?.code || info.crs?.name ? info.crs : null;
  return (
    <div className="survey-info">
      <section className="survey-info__card">
        <h3>
          <span className="survey-info__title">{info.session_title || "-"}</span>
          {info.legacy && <span className="kit-badge kit-badge--outline">legacy export</span>}
          {badge === "verified" && (
            <span className="kit-badge kit-badge--primary" title="GeoPackage checksum matches metadata.json"><Check size={11} aria-hidden /> verified</span>
          )}
          {badge === "checksum mismatch" && <span className="kit-badge kit-badge--destructive">checksum mismatch</span>}
        </h3>
        <table className="survey-info__facts">
          <tbody>
            <Row k="Surveyor" v={info.surveyor_name || "-"} />
            <Row k="Device" v={info.device || "-"} />
            <Row k="Survey started" v={formatTime(info.start_time)} />
            <Row k="Survey ended" v={formatTime(info.end_time)} />
            <Row k="Exported" v={formatTime(info.export_timestamp as string | null)} />
            <Row k="Ketlo" v={`${(info.app_version as string) || "-"} (format ${(info.data_format_version as string) || "-"})`} />
            <Row k="Archive" v={formatSize(info.zip_size)} />
            <Row k="Coordinates" v={crs ? crsText(crs.name, crs.code) : "-"} title={crs ? crsTooltip(crs) : undefined} />
          </tbody>
        </table>
        {info.session_description && <p className="survey-info__text">{info.session_description}</p>}
        {info.warnings.map((w) => <p key={w} className="survey-info__warning">{w}</p>)}
      </section>
      <section className="survey-info__card">
        <h3>Contents</h3>
        <table className="survey-info__facts">
          <tbody>
            <Row k="GPS points" v={countText(cs.gps_points_count)} />
            <Row k="Feature points" v={countText(cs.feature_points_count)} />
            <Row k="Feature lines" v={countText(cs.feature_lines_count)} />
            <Row k="Feature polygons" v={countText(cs.feature_polygons_count)} />
            <Row k="Photos" v={countText(info.photo_count)} title="the photos table plus every photo held by an object's field" />
            <Row k="Videos" v={countText(info.video_count)} title="the videos table plus every video held by an object's field" />
            <Row k="Reference layers" v={countText(info.reference_layers.length)} />
            <Row k="Tilesets" v={tilesetsText(info.tilesets)} />
          </tbody>
        </table>
      </section>
      <section className="survey-info__card is-wide">
        <h3>GeoPackage tables</h3>
        <div className="survey-info__scroll">
          <table className="survey-info__tables">
            <thead>
              <tr><th>Table</th><th>Layer</th><th>Geometry</th><th>Rows</th><th>Index</th><th>CRS</th><th>Fields</th></tr>
            </thead>
            <tbody>
              {info.layers.map((l) => {
                const r = catalogueRow(l);
                return (
                  <tr key={`${l.source}:${l.table}`}>
                    <td className="is-mono">{r.table}</td>
                    <td>{r.layer}</td>
                    <td>{r.geometry}</td>
                    <td className="is-num">{r.rows}</td>
                    <td className={r.index === "none" ? "is-accent" : undefined}>{r.index}</td>
                    <td className={r.crsUnknown ? "is-accent" : undefined} title={r.crsTip ?? undefined}>{r.crs}</td>
                    <td title={r.fieldsTip || undefined}>{r.fields}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </section>
    </div>
  );
}

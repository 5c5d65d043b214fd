import { House, Info, Layers, PanelLeftClose, PanelLeftOpen, Scissors, Settings } from "lucide-react";
import { RailButton } from "./RailButton";
import "./Rail.css";

interface Props {
  expanded: boolean;
  version: string | null;
  page: string;
  panel: string | null;
  gdalBroken: boolean;
  onLayers(): void;
  onClip(): void;
  onSettings(): void;
  onAbout(): void;
  onToggle(): void;
}

export function Rail(p: Props) {
  const onMap = p.page === "map";
  return (
    <nav className={"rail" + (p.expanded ? " is-expanded" : "")}>
      <div className="rail__brand" title={p.version ? `Ostramere v${p.version} · Ketlo companion` : "Ostramere"}>
        <span className="rail__mark">
          <House size={18} aria-hidden />
        </span>
        {p.expanded && (
          <span className="rail__text">
            <strong>Ostramere</strong>
            <span className="rail__hint">{p.version ? `v${p.version}` : "Ketlo companion"}</span>
          </span>
        )}
      </div>
      <RailButton icon={Layers} label="Layers" hint="what is on the map" expanded={p.expanded} active={onMap && p.panel === "layers"} onClick={p.onLayers} />
      <RailButton icon={Scissors} label="Clip and export" hint="MBTiles, GeoTIFF, GeoPackage" expanded={p.expanded} active={onMap && p.panel === "clip"} onClick={p.onClip} />
      <span className="rail__gap" />
      <RailButton icon={Settings} label="Settings" expanded={p.expanded} active={p.page === "settings"} onClick={p.onSettings} />
      <RailButton icon={Info} label="About" hint={p.gdalBroken ? "GDAL is not working" : null} dot={p.gdalBroken} expanded={p.expanded} active={p.page === "about"} onClick={p.onAbout} />
      <RailButton
        icon={p.expanded ? PanelLeftClose : PanelLeftOpen}
        label={p.expanded ? "Collapse menu" : "Expand menu"}
        expanded={p.expanded}
        onClick={p.onToggle}
      />
    </nav>
  );
}

// The root of the page: menu bar, tool bar, rail, pages, side panel, map and
// status line laid out; every action goes to its flow in app/actions.
import { useCallback, useEffect, useRef, useState } from "react";
import { systemApi, type BackupInfo } from "../backend";
import { AboutPage } from "../components/shell/AboutPage";
import { SettingsPage } from "../components/shell/SettingsPage";
import { JOB_LABELS, phaseText } from "../lib/jobs";
import { clampPercent } from "../lib/format";
import { useJobs } from "../state/jobs";
import { startSettings, useSettings } from "../state/settings";
import { BottomDock } from "../components/shell/BottomDock";
import { ErrorBar } from "../components/shell/ErrorBar";
import { MenuBar } from "../components/shell/MenuBar";
import { ProgressBox } from "../components/shell/ProgressBox";
import { Rail } from "../components/shell/Rail";
import { SearchBox } from "../components/shell/SearchBox";
import { SidePanel } from "../components/shell/SidePanel";
import { StatusLine } from "../components/shell/StatusLine";
import { SurveyBar } from "../components/shell/SurveyBar";
import { ToolBar } from "../components/shell/ToolBar";
import { basemapName } from "../features/basemaps/mount";
import { LayersPanel } from "../features/layers/LayersPanel";
import { ObjectPanelHost } from "../features/object/ObjectPanelHost";
import { TimelineHost } from "../features/timeline/TimelineHost";
import { ClipPanel } from "../features/clip/ClipPanel";
import { BundlePanel } from "../features/bundle/BundlePanel";
import { dockTabs, shownTab, type DockTab } from "../lib/dock";
import { storedWidth } from "../lib/survey";
import { MapView } from "../map/MapView";
import { activeArchive, useDocuments } from "../state/documents";
import { closeEverything, indexLayer } from "../state/files";
import { showSearchHits, useMapView } from "../state/mapView";
import { useMedia } from "../state/media";
import { escape, pickSearchHit, selectObject, useSelection, type Selection } from "../state/selection";
import { setDockHeight, shell, showDockTab, toggleDock, useShell } from "../state/shell";
import { menus, toolBar, type ActionId } from "./menus";
import { useCheck } from "../features/check/store";
import { runAction, showPanel, togglePanel } from "./actions";
import { DialogHost } from "./dialogs";
import type { DockPanelProps } from "../components/shell/dockPanel";
import { DOCK_PANELS } from "./dockPanels";
import { openPath } from "./open";
import { readLocal, writeLocal } from "./storage";
import "./AppShell.css";

const PANEL_TITLES = { layers: "Layers", clip: "Clip and export", bundle: "Bundle" } as const;

function inEditable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (/^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName) || el.isContentEditable);
}

function selectionText(archive: BackupInfo | null, sel: Selection | null): string | null {
  if (!sel || sel.fid < 0) return null;
  const layer = archive?.layers.find((l) => l.source === sel.source && l.table === sel.table);
  return `${layer?.display_name || sel.table} #${sel.fid}`;
}

function DockContent(p: Omit<DockPanelProps, "onSelect" | "onShowTab" | "onError"> & { tab: DockTab }) {
  const Panel = DOCK_PANELS[p.tab];
  return (
    <Panel
      {...p}
      onSelect={(key, follow) => void selectObject(key, follow)}
      onShowTab={showDockTab}
      onError={(text) => shell.set({ error: text })}
    />
  );
}

export function AppShell() {
  const facts = useSettings((s) => s.facts);
  const job = useJobs((s) => s.job);
  const [railOpen, setRailOpen] = useState(() => readLocal("ostramere.menu.expanded") === "1");
  const [width, setWidth] = useState(() => storedWidth(readLocal("ostramere.panel.width"), 260, 640, 320));
  const page = useShell((s) => s.page);
  const panel = useShell((s) => s.panel);
  const tool = useShell((s) => s.tool);
  const compare = useShell((s) => s.compare);
  const active = useDocuments(activeArchive);
  const checkCount = useCheck((s) => (active ? s.reports[active.id]?.findings.length ?? null : null));
  const archives = useDocuments((s) => s.archives);
  const error = useShell((s) => s.error);
  const mapError = useMapView((s) => s.mapError);
  const opening = useDocuments((s) => s.opening);
  const adding = useDocuments((s) => s.adding);
  const zoom = useMapView((s) => s.zoom);
  const projectPath = useDocuments((s) => s.projectPath);
  const visible = useMapView((s) => s.visible);
  const rasters = useDocuments((s) => s.rasters);
  const vectorLayers = useDocuments((s) => s.vectorLayers);
  const basemapId = useMapView((s) => s.basemap.id);
  const vectorFiles = useDocuments((s) => s.vectorFiles);
  const selection = useSelection((s) => s.selection);
  const dock = useShell((s) => s.dock);
  const media = useMedia((s) => s.media);
  const column = useRef<HTMLDivElement>(null);

  useEffect(() => {
    startSettings();
    systemApi.takePendingOpen().then((p) => { if (p) void openPath(p); }, () => undefined);
    const leave = () => closeEverything();
    window.addEventListener("pagehide", leave);
    return () => window.removeEventListener("pagehide", leave);
  }, []);

  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      escape(inEditable(e.target) || !!document.querySelector("[role=dialog]"));
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, []);

  const addingText = adding ? `${adding.name} · ${adding.phase}` : null;
  const gdalBroken = facts !== null && !facts.gdal.available;
  const menuFacts = { hasSurvey: !!active, addingText, tool, compare, gdalBroken, bundleShown: page === "map" && panel === "bundle" };

  const version = facts?.version ?? "";
  const run = useCallback((a: ActionId) => runAction(a, version), [version]);

  const onWidth = (w: number, done: boolean) => {
    const c = Math.min(640, Math.max(260, Math.round(w)));
    setWidth(c);
    if (done) writeLocal("ostramere.panel.width", String(c));
  };

  const status = addingText ?? (facts ? `v${facts.version}` : "");
  const shownPanel = page === "map" ? panel : null;
  return (
    <div className="shell">
      <MenuBar menus={menus(menuFacts)} status={status} onAction={run} />
      <ToolBar items={toolBar(menuFacts)} onAction={run} />
      <div className="shell__body">
        <Rail
          expanded={railOpen}
          version={facts?.version ?? null}
          page={page}
          panel={panel}
          gdalBroken={gdalBroken}
          onLayers={() => togglePanel("layers")}
          onClip={() => togglePanel("clip")}
          onSettings={() => shell.set({ page: page === "settings" ? "map" : "settings" })}
          onAbout={() => shell.set({ page: page === "about" ? "map" : "about" })}
          onToggle={() => {
            writeLocal("ostramere.menu.expanded", railOpen ? "0" : "1");
            setRailOpen(!railOpen);
          }}
        />
        <div className="shell__page" hidden={page !== "map"} data-page="map">
          {shownPanel && (
            <SidePanel title={PANEL_TITLES[shownPanel]} width={width} onWidth={onWidth} onClose={() => showPanel(null)}>
              {shownPanel === "layers" ? <LayersPanel /> : shownPanel === "clip" ? <ClipPanel /> : <BundlePanel />}
            </SidePanel>
          )}
          <div className="shell__map" ref={column}>
            {active && (
              <SurveyBar title={active.session_title ?? ""} surveyor={active.surveyor_name} onReport={() => run("openReport")}>
                <SearchBox key={active.id} archive={active} onPick={(h) => void pickSearchHit(h)}
                  onShowAll={showSearchHits} onIndexLayer={indexLayer} />
              </SurveyBar>
            )}
            {error && <ErrorBar text={error} onDismiss={() => shell.set({ error: null })} />}
            <TimelineHost />
            <div className="shell__canvas">
              <MapView />
              <ObjectPanelHost />
              {adding ? (
                <ProgressBox title={`Adding ${adding.name}`} detail={adding.phase} since={adding.start} />
              ) : opening ? (
                <ProgressBox title="Opening…" detail="Reading the backup and its GeoPackage…" since={null} />
              ) : null}
            </div>
            {(active || vectorFiles.length > 0) && (
              <BottomDock
                tabs={dockTabs(active, checkCount)}
                tab={shownTab(dock.tab, !!active)}
                expanded={dock.expanded}
                height={dock.height}
                selectionText={selectionText(active, selection)}
                onTab={showDockTab}
                onToggle={toggleDock}
                onHeight={(h) => setDockHeight(h, column.current?.clientHeight ?? null)}
              >
                <DockContent tab={shownTab(dock.tab, !!active)} archive={active} vectorFiles={vectorFiles}
                  vectorLayers={vectorLayers} selection={selection} media={active ? media[active.id] ?? null : null} />
              </BottomDock>
            )}
          </div>
        </div>
        <div className="shell__page" hidden={page !== "settings"} data-page="settings">
          <SettingsPage shown={page === "settings"} />
        </div>
        <div className="shell__page" hidden={page !== "about"} data-page="about">
          <AboutPage />
        </div>
      </div>
      <DialogHost />
      <StatusLine
        projectPath={projectPath}
        basemap={basemapName(basemapId)}
        surveys={archives.length}
        vectors={{ n: vectorLayers.length, shown: vectorLayers.filter((l) => visible.has(`vec:${l.key}`)).length }}
        rasters={{ n: rasters.length, shown: rasters.filter((r) => r.visible).length }}
        adding={addingText && `Adding ${addingText}`}
        addingSince={adding?.start ?? null}
        job={job ? `Exporting ${JOB_LABELS[job.kind]} · ${phaseText(job.kind, job.progress.phase)} · ${Math.round(clampPercent(job.progress.percent))}%` : null}
        zoom={zoom}
        mapError={mapError}
      />
    </div>
  );
}



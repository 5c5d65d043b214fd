// The bundle panel: the setup section by section, turned into a plan for
// `write_bundle` when exported. The sections change the setup themselves;
// the panel keeps what they share: the output path, the last failure and
// the last definition text's diagnostics, and the one open group form.

import { useState } from "react";
import { bundlesApi, dialogs, errorText, mapLayersApi, systemApi, type Diagnostic, type Json } from "../../backend";
import { Alert } from "../../components/kit/Alert";
import { Button } from "../../components/kit/Button";
import { useNewestAnswer } from "../../lib/newest";
import { mapHandle } from "../../map/handle";
import { changeSetup, takenTables, useBundleSetup, useSetupGeneration } from "../../state/bundleSetup";
import { openDialog } from "../../state/dialogs";
import { runJob, useJobs } from "../../state/jobs";
import { useMapView } from "../../state/mapView";
import { useSettings } from "../../state/settings";
import { useMapInputs } from "./inputs";
import { pickBundle } from "./openBundle";
import { bundleFileName, buildPlan } from "./plan";
import { firstTextColumn, importedDefinitions } from "./rules";
import { BasemapsSection } from "./sections/BasemapsSection";
import { DatasetsSection } from "./sections/DatasetsSection";
import { ExportSection } from "./sections/ExportSection";
import { FormsSection } from "./sections/FormsSection";
import { GroupSection, type OpenForm } from "./sections/GroupSection";
import { LayersSection } from "./sections/LayersSection";
import { OnlineSection } from "./sections/OnlineSection";
import { SurveySection } from "./sections/SurveySection";
import { TitleSection } from "./sections/TitleSection";
import type { GroupKind } from "./setup";
import "./BundlePanel.css";

const GROUPS: { kind: GroupKind; title: string; hint: string }[] = [
  { kind: "geofences", title: "Geofences", hint: "From a layer on the map (polygons as areas, lines as corridors, points as circles) or from the drawn shapes." },
  { kind: "landmarks", title: "Landmarks", hint: "From a point layer on the map: name, category and description from its columns." },
  { kind: "destinations", title: "Destinations", hint: "Where the crew should go: the phone points at each and sounds an arrival alarm. Points; a line or a polygon gives its first vertex. Offered, never compelled." },
];

/** The panel starts afresh, fields and all, when a project replaces the setup. */
export function BundlePanel() {
  return <SetupPanel key={useSetupGeneration()} />;
}

function SetupPanel() {
  const setup = useBundleSetup((s) => s);
  const facts = useSettings((s) => s.facts);
  const country = useSettings((s) => s.settings.country);
  const busy = useJobs((s) => s.job !== null);
  const opacity = useMapView((s) => s.opacity);
  const { rasters, layers, drawn, shape } = useMapInputs();

  const [outPath, setOutPath] = useState("");
  const [note, setNote] = useState<string | null>(null);
  const [diagnostics, setDiagnostics] = useState<Diagnostic[]>([]);
  const [form, setForm] = useState<OpenForm | null>(null);

  // The view counts only when the plan leaves; nothing the panel shows depends on it.
  const planWith = (view: { center: [number, number]; zoom: number } | null) => buildPlan({
    setup, outPath, rasters, layers, opacity, clip: shape as unknown as Json | null, country,
    view, version: facts?.version ?? "", defaultWorkers: facts?.default_workers,
  });
  const outcomeOfPlan = planWith(null);
  const gdal = facts?.gdal.available ?? true;
  const gdalMissing = !gdal && outcomeOfPlan.needsGdal;
  const enabled = !busy && outPath !== "" && outcomeOfPlan.blocking.length === 0 && !gdalMissing;

  const chooseOut = async () => {
    try {
      const path = await dialogs.save({ defaultPath: outPath || bundleFileName(setup.title), filters: [{ name: "Ketlo bundle", extensions: ["ketlo"] }] });
      if (path) setOutPath(path);
    } catch (err) {
      setNote(errorText(err));
    }
  };

  // A newer import wins: an older one still reading or naming adds nothing.
  const imports = useNewestAnswer();
  const importCsv = async (kind: "layer" | "form") => {
    const current = imports.begin();
    try {
      const [path] = (await dialogs.open({
        multiple: false,
        title: kind === "layer" ? "A layer CSV (from a phone's export, the Server, or a text editor)" : "A form CSV",
        filters: [{ name: "CSV", extensions: ["csv", "txt"] }, { name: "Any file", extensions: ["*"] }],
      })) ?? [];
      if (!path) return;
      setNote(null);
      setDiagnostics([]);
      const answer = await bundlesApi.readCsv(await systemApi.readDefinitionText(path), kind);
      if (!current()) return;
      setDiagnostics(answer.diagnostics ?? []);
      const got = await importedDefinitions(answer, path, takenTables(), bundlesApi.slug);
      if (!current()) return;
      if (got.kind === "edit") openDialog("layerEditor", { layer: got.layer, index: null });
      if (got.kind === "add") changeSetup((s) => ({ layers: [...s.layers, ...got.layers], forms: [...s.forms, ...got.forms] }));
    } catch (err) {
      if (current()) setNote(errorText(err));
    }
  };

  const groupForms = useNewestAnswer();
  const openGroupForm = async (kind: GroupKind, key: string) => {
    const l = layers.find((x) => x.key === key);
    if (!l) return;
    const current = groupForms.begin();
    try {
      const fields = await mapLayersApi.vectorLayerFields(l.sessionId, l.table);
      if (!current()) return;
      setForm({
        kind, fields, path: l.path, table: l.table, name: l.identifier, nameField: firstTextColumn(fields),
        categoryField: null, descriptionField: null, radius: "50", buffer: "50",
      });
    } catch (err) {
      if (current()) setNote(errorText(err));
    }
  };

  const start = async () => {
    if (!enabled) return;
    const { plan } = planWith(mapHandle.get()?.getView() ?? null);
    await runJob("bundle", (id) => bundlesApi.write(id, plan));
  };

  return (
    <div className="bundle">
      <div className="bundle__body">
        {gdalMissing && (
          <Alert look="destructive"><strong>GDAL is not available</strong><br />Converting rasters and datasets needs GDAL. See About for what is missing.</Alert>
        )}
        <TitleSection busy={busy} />
        <BasemapsSection busy={busy} rasters={rasters} clipped={!!shape} />
        <OnlineSection busy={busy} />
        <DatasetsSection busy={busy} layers={layers} clipped={!!shape} />
        <LayersSection busy={busy} onImport={() => void importCsv("layer")} />
        <FormsSection busy={busy} onImport={() => void importCsv("form")} />
        {GROUPS.map((g) => (
          <GroupSection key={g.kind} g={g} busy={busy} layers={layers} drawn={drawn} form={form} onForm={setForm}
            onOpenForm={(kind, key) => void openGroupForm(kind, key)} />
        ))}
        <SurveySection busy={busy} />
        <ExportSection busy={busy} outPath={outPath} onChooseOut={() => void chooseOut()} outcomeOfPlan={outcomeOfPlan}
          diagnostics={diagnostics} note={note} />
      </div>
      <footer className="bundle__footer">
        <Button look="primary" disabled={!enabled} title={enabled ? undefined : outcomeOfPlan.blocking[0] ?? "Choose where to save"}
          onClick={() => void start()}>Export bundle</Button>
        <Button title="Inspect a .ketlo made here or elsewhere" onClick={() => void pickBundle()}>Open bundle…</Button>
      </footer>
    </div>
  );
}

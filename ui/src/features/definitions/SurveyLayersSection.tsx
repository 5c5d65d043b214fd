import { Button } from "../../components/kit/Button";
import { colourText } from "./rules";
import { editLayer, removeLayer, useSurveyLayers } from "../../state/surveyLayers";
import "./definitions.css";

const fieldCount = (n: number) => `${n} ${n === 1 ? "field" : "fields"}`;

/** The bundle's survey layers: a row each with Edit and Remove, and "Layer" for a new one. */
export function SurveyLayersSection() {
  const layers = useSurveyLayers((s) => s.layers);
  return (
    <section className="lde-section" aria-label="Survey layers">
      <div className="lde-row" style={{ justifyContent: "space-between" }}>
        <h3>Layers · {layers.length}</h3>
        <Button onClick={() => editLayer(null)}>Layer</Button>
      </div>
      <p className="lde-muted">What the phone captures: a table each, with its fields. The survey starts with these.</p>
      {layers.length === 0 ? (
        <p className="lde-muted">No layer yet. A phone cannot start a survey without one.</p>
      ) : (
        <ul>
          {layers.map((l, i) => (
            <li key={i}>
              <span className="lde-swatch" style={{ background: colourText(l.colour) }} aria-hidden />
              <span style={{ flex: 1, minWidth: 0 }}>
                <strong>{l.name}</strong> <span className="lde-muted">{l.geometry} · {fieldCount(l.fields.length)}</span>
              </span>
              <Button look="ghost" onClick={() => editLayer(i)}>Edit</Button>
              <Button look="ghost" onClick={() => removeLayer(i)}>Remove</Button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

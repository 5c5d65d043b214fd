import { Button } from "../../components/kit/Button";
import { Dialog } from "../../components/kit/Dialog";
import type { LayerDefinition } from "../../lib/layerDefinition";
import { useEscape, useFocusReturn } from "../convert/useCrsLookup";

export interface LayerEditorProps {
  /** The layer to edit, or null for a new one. */
  layer: LayerDefinition | null;
  /** Table names of the other layers of the bundle. */
  taken: string[];
  onKeep(layer: LayerDefinition): void;
  onCancel(): void;
}

/**
 * Where the bundle panel opens the layer definition editor. Until the editor
 * is part of this build, a layer read from a file can only be kept as read.
 */
export function LayerEditorSlot({ layer, onKeep, onCancel }: LayerEditorProps) {
  useFocusReturn();
  useEscape(false, onCancel);
  return (
    <Dialog title="Layer" width={420} onClose={onCancel} onBackdrop={onCancel} footer={(
      <>
        {layer && <Button look="primary" onClick={() => onKeep(layer)}>Keep the layer</Button>}
        <Button onClick={onCancel}>Cancel</Button>
      </>
    )}>
      {layer && <p><b>{layer.name}</b>{` · ${layer.geometry} · ${layer.fields.length} ${layer.fields.length === 1 ? "field" : "fields"}`}</p>}
      <p>The layer editor is not available in this build.</p>
    </Dialog>
  );
}

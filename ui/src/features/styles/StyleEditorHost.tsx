export function StyleEditorHost(_props: { layerKey: string; onClose(): void }) {
  return null;
}

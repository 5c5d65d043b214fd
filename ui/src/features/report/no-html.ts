// Stands in for the PDF writer's optional HTML and SVG renderers, which the
// reports never call.
const refuse = () => {
  throw new Error("HTML rendering is not part of this program.");
};
export default refuse;
export const Canvg = { from: refuse };

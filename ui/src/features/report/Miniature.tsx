import { styleElements, type Element } from "./catalogue";

const LINE = "#cbd5e1";

function Text({ x, y, w, h }: { x: number; y: number; w: number; h: number }) {
  const rows = [];
  for (let i = 0; i * 2.2 + 1 <= h + 0.01; i++) {
    rows.push(<rect key={i} x={x} y={y + i * 2.2} width={i % 3 === 2 ? w * 0.6 : w} height={1} fill={LINE} />);
  }
  return <g>{rows}</g>;
}

function Table({ x, y, w, h, rows = 6 }: { x: number; y: number; w: number; h: number; rows?: number }) {
  const rh = h / rows;
  return (
    <g>
      {Array.from({ length: rows }, (_, i) => (
        <rect key={i} x={x} y={y + i * rh} width={w} height={rh}
          fill={i === 0 ? "#04424E" : i % 2 ? "#ffffff" : "#e9eef3"} fillOpacity={i === 0 ? 0.8 : 1}
          stroke={i === 0 ? "none" : LINE} strokeWidth={0.3} />
      ))}
    </g>
  );
}

function Photo({ x, y, w, h }: { x: number; y: number; w: number; h: number }) {
  const pts = [[0.15, 0.85], [0.45, 0.4], [0.65, 0.65], [0.8, 0.5], [0.9, 0.85]].map(([a, b]) => `${x + a * w},${y + b * h}`).join(" ");
  return (
    <g>
      <rect x={x} y={y} width={w} height={h} fill="#f3dcc0" stroke="#D18F47" strokeWidth={0.5} />
      <polygon points={pts} fill="#D18F47" fillOpacity={0.7} />
    </g>
  );
}

function MapBox({ x, y, w, h }: { x: number; y: number; w: number; h: number }) {
  return (
    <g>
      <rect x={x} y={y} width={w} height={h} fill="#d6e8dc" />
      <path d={`M${x} ${y + h * 0.7} Q${x + w * 0.4} ${y + h * 0.2} ${x + w} ${y + h * 0.5}`} stroke="#ffffff" strokeWidth={1} fill="none" />
      <circle cx={x + w / 2} cy={y + h / 2} r={1.6} fill="#D18F47" />
    </g>
  );
}

function draw([kind, x, y, w, h, rows]: Element, i: number) {
  switch (kind) {
    case "title": return <rect key={i} x={x} y={y} width={w} height={h} rx={0.5} fill="#04424E" />;
    case "text": return <Text key={i} x={x} y={y} w={w} h={h} />;
    case "table": return <Table key={i} x={x} y={y} w={w} h={h} rows={rows} />;
    case "photo": return <Photo key={i} x={x} y={y} w={w} h={h} />;
    case "map": return <MapBox key={i} x={x} y={y} w={w} h={h} />;
    case "box": return <rect key={i} x={x} y={y} width={w} height={h} rx={0.8} fill="none" stroke={LINE} strokeWidth={0.5} />;
    case "chips":
      return (
        <g key={i}>
          {[0, 1, 2, 3].map((k) => (
            <rect key={k} x={x + (k * w) / 4} y={y} width={w / 4 - 1} height={h} rx={h / 2} fill="#e9eef3" stroke={LINE} strokeWidth={0.3} />
          ))}
        </g>
      );
    case "check":
      return (
        <g key={i}>
          {Array.from({ length: Math.floor(h / 4.5) }, (_, k) => (
            <g key={k}>
              <rect x={x} y={y + k * 4.5} width={2.6} height={2.6} fill="none" stroke="#04424E" strokeWidth={0.4} />
              <rect x={x + 4.5} y={y + k * 4.5 + 0.8} width={w - 4.5 - (k % 2 ? 8 : 0)} height={1} fill={LINE} />
            </g>
          ))}
        </g>
      );
  }
}

/** The picker's small drawing of a style's page. */
export function Miniature({ id, orientation }: { id: string; orientation: "portrait" | "landscape" }) {
  const [w, h] = orientation === "portrait" ? [60, 84] : [84, 60];
  return (
    <svg viewBox={`0 0 ${w} ${h}`} width={orientation === "portrait" ? 45 : 63} height={orientation === "portrait" ? 63 : 45} aria-hidden>
      <rect x={0.25} y={0.25} width={w - 0.5} height={h - 0.5} fill="#ffffff" stroke={LINE} strokeWidth={0.5} />
      {styleElements(id).map(draw)}
    </svg>
  );
}

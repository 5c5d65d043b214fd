// The time line of a survey: a canvas of its time-stamped objects with a
// playhead that cuts the survey layers off at a moment, played in one
// animation-frame loop.
import { Pause, Play, SkipForward } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { TimelineEntry } from "../../backend";
import {
  advance, cutoffFor, entryTime, gridTimes, nearestEntry, playStart, severalDays, timeAt, timeLabel, xOf, type Span,
} from "./rules";
import "./Timeline.css";

interface Props {
  entries: readonly TimelineEntry[];
  span: Span;
  cutoff: number | null;
  setCutoff(c: number | null): void;
  colorOf(table: string): string;
  nameOf(table: string): string;
  pick(e: TimelineEntry): void;
}

const SPEEDS = [
  [60, "1 min/s"],
  [300, "5 min/s"],
  [1800, "30 min/s"],
] as const;

export function Timeline({ entries, span, cutoff, setCutoff, colorOf, nameOf, pick }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [size, setSize] = useState({ w: 300, h: 40 });
  const [playing, setPlaying] = useState(false);
  const [speed, setSpeed] = useState(300);
  const [hover, setHover] = useState<{ x: number; time: number; entry: TimelineEntry | null } | null>(null);
  const dragging = useRef(false);
  const live = useRef({ cutoff, speed });
  useEffect(() => {
    live.current = { cutoff, speed };
  }, [cutoff, speed]);
  const days = severalDays(span);

  useLayoutEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setSize({ w: el.clientWidth, h: el.clientHeight }));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Redraw on any change of what the strip shows.
  useEffect(() => {
    const el = canvas.current;
    const g = el?.getContext("2d");
    if (!el || !g) return;
    const dpr = window.devicePixelRatio || 1;
    el.width = Math.round(size.w * dpr);
    el.height = Math.round(size.h * dpr);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, size.w, size.h);
    g.font = "9px system-ui, sans-serif";
    for (const t of gridTimes(span, size.w)) {
      const x = Math.round(xOf(t, span, size.w)) + 0.5;
      g.fillStyle = "rgba(4,66,78,0.12)";
      g.fillRect(x, 0, 1, size.h);
      g.fillStyle = "rgba(4,66,78,0.55)";
      g.fillText(timeLabel(t, false), x + 3, size.h - 2);
    }
    const head = cutoff ?? span.end;
    for (const e of entries) {
      const t = entryTime(e);
      if (!Number.isFinite(t)) continue;
      g.globalAlpha = t <= head ? 0.9 : 0.25;
      g.fillStyle = colorOf(e.table);
      g.fillRect(xOf(t, span, size.w) - 1, 4, 2, Math.max(0, size.h - 18));
    }
    g.globalAlpha = 1;
    const hx = xOf(head, span, size.w);
    g.fillStyle = "#D18F47";
    g.fillRect(hx - 1, 0, 2, size.h);
    g.beginPath();
    g.moveTo(hx - 5, 0);
    g.lineTo(hx + 5, 0);
    g.lineTo(hx, 6);
    g.closePath();
    g.fill();
  }, [entries, span, size, cutoff, colorOf]);

  // One animation-frame loop while playing, stopped on pause and unmount.
  useEffect(() => {
    if (!playing) return;
    let frame = 0;
    let last = performance.now();
    let at = playStart(live.current.cutoff, span);
    setCutoff(at);
    const tick = (now: number) => {
      const next = advance(at, now - last, live.current.speed, span);
      last = now;
      if (next === null) {
        setCutoff(null);
        setPlaying(false);
        return;
      }
      at = next;
      setCutoff(at);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [playing, span]);

  const localX = (e: React.PointerEvent) => e.clientX - e.currentTarget.getBoundingClientRect().left;
  const onDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const x = localX(e);
    const near = nearestEntry(entries, x, span, size.w);
    if (near && !playing) {
      pick(near);
      setCutoff(cutoffFor(entryTime(near), span));
      return;
    }
    setPlaying(false);
    dragging.current = true;
    e.currentTarget.setPointerCapture(e.pointerId);
    setCutoff(cutoffFor(timeAt(x, span, size.w), span, true));
  };
  const onMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const x = localX(e);
    const time = timeAt(x, span, size.w);
    if (dragging.current) setCutoff(cutoffFor(time, span, true));
    setHover({ x, time, entry: nearestEntry(entries, x, span, size.w) });
  };
  const onKey = (e: React.KeyboardEvent) => {
    const step = (gridTimes(span, size.w)[1] ?? span.end) - (gridTimes(span, size.w)[0] ?? span.start) || (span.end - span.start) / 20;
    const head = cutoff ?? span.end;
    if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      e.preventDefault();
      setPlaying(false);
      const t = Math.min(span.end, Math.max(span.start, head + (e.key === "ArrowRight" ? step : -step)));
      setCutoff(cutoffFor(t, span));
    } else if (e.key === "Enter") {
      const near = nearestEntry(entries, xOf(head, span, size.w), span, size.w);
      if (near) pick(near);
    }
  };

  const head = cutoff ?? span.end;
  return (
    <div className="timeline" data-testid="timeline">
      <button
        className="icon-button" disabled={!entries.length} onClick={() => setPlaying(!playing)}
        title={playing ? "Pause" : "Play the survey"} aria-label={playing ? "Pause" : "Play the survey"}
      >
        {playing ? <Pause size={14} /> : <Play size={14} />}
      </button>
      <span className="timeline__time" data-testid="timeline-head">{timeLabel(head, days)}</span>
      <div className="timeline__track">
        <canvas
          ref={canvas} className="timeline__canvas" tabIndex={0} role="slider" aria-label="Survey time"
          aria-valuemin={span.start} aria-valuemax={span.end} aria-valuenow={head} aria-valuetext={timeLabel(head, days)}
          onPointerDown={onDown} onPointerMove={onMove}
          onPointerUp={() => (dragging.current = false)}
          onPointerLeave={() => {
            dragging.current = false;
            setHover(null);
          }}
          onKeyDown={onKey}
        />
        {hover && (
          <div className="timeline__tip" style={{ left: Math.min(hover.x, size.w - 160) }}>
            {hover.entry ? (
              <>
                <span className="timeline__swatch" style={{ background: colorOf(hover.entry.table) }} />
                {`${nameOf(hover.entry.table)} #${hover.entry.fid} · ${timeLabel(entryTime(hover.entry), days)}`}
              </>
            ) : (
              timeLabel(hover.time, days)
            )}
          </div>
        )}
      </div>
      <span className="timeline__time">{timeLabel(span.end, days)}</span>
      <select title="Playback speed" aria-label="Playback speed" value={speed} onChange={(e) => setSpeed(Number(e.target.value))}>
        {SPEEDS.map(([v, label]) => <option key={v} value={v}>{label}</option>)}
      </select>
      <button
        className="icon-button" disabled={cutoff === null} title="Show everything (playhead to the end)" aria-label="Show everything (playhead to the end)"
        onClick={() => {
          setPlaying(false);
          setCutoff(null);
        }}
      >
        <SkipForward size={14} />
      </button>
    </div>
  );
}

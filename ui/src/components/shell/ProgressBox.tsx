import { LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";
import { formatElapsed } from "../../lib/format";
import "./ProgressBox.css";

export function ProgressBox({ title, detail, since }: { title: string; detail: string; since: number | null }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, []);
  return (
    <div className="progress-box" role="status">
      <LoaderCircle size={18} className="progress-box__spin" aria-hidden />
      <div>
        <div>{title}</div>
        <div className="progress-box__detail">{since === null ? detail : `${detail} · ${formatElapsed(now - since)}`}</div>
      </div>
    </div>
  );
}

import { FileText } from "lucide-react";
import type { ReactNode } from "react";
import "./SurveyBar.css";

interface Props {
  title: string;
  surveyor: string | null;
  onReport(): void;
  /** The search box of the archive. */
  children?: ReactNode;
}

export function SurveyBar({ title, surveyor, onReport, children }: Props) {
  return (
    <div className="survey-bar" data-testid="survey-bar">
      <strong className="survey-bar__title" title={title}>{title}</strong>
      {surveyor && <span className="survey-bar__who" title={surveyor}>{surveyor}</span>}
      {children}
      <button className="button" title="Survey report as a PDF" onClick={onReport}>
        <FileText size={14} aria-hidden /> Report
      </button>
    </div>
  );
}

import { FileText } from "lucide-react";
import "./SurveyBar.css";

export function SurveyBar({ title, surveyor, onReport }: { title: string; surveyor: string | null; onReport(): void }) {
  return (
    <div className="survey-bar" data-testid="survey-bar">
      <strong className="survey-bar__title">{title}</strong>
      {surveyor && <span className="survey-bar__who">{surveyor}</span>}
      <button className="button" title="Survey report as a PDF" onClick={onReport}>
        <FileText size={14} aria-hidden /> Report
      </button>
    </div>
  );
}

import {
  Activity, BookOpen, Camera, ClipboardCheck, Cloud, Columns2, FileInput, FileOutput, FileSearch, FolderOpen,
  GitMerge, Globe, Image, Info, Layers, Map, Package, PackageOpen, Repeat, Ruler, Save, Scissors, Settings,
  Shapes, SquareDashed, type LucideIcon,
} from "lucide-react";
import type { ActionId } from "../../app/menus";

export const ACTION_ICONS: Record<ActionId, LucideIcon> = {
  openProject: FolderOpen, saveProject: Save, settings: Settings, openSurvey: Map, addRaster: Image,
  addVector: Shapes, addVectorFolder: FileInput, addFromUrl: Globe, panelClip: Scissors, panelBundle: Package,
  openBundle: PackageOpen, mergeSurveys: GitMerge, fileInfo: FileSearch, convertFile: Repeat,
  measureLine: Ruler, measureArea: SquareDashed, saveMap: Camera, surveyCheck: ClipboardCheck,
  handoff: FileOutput, compare: Columns2, openReport: BookOpen, about: Info,
};

export { Activity, Cloud, Layers };

import type { ReactNode } from "react";

// Draws one sample overlay widget by id. The widget previews are built separately; until they are,
// an unknown id draws nothing so the decoration slots stay empty.
export interface OverlayWidgetRenderOptions {
  mode: "sample";
  lite: boolean;
  onClose: () => void;
}

export type OverlayWidgetRenderer = (options: OverlayWidgetRenderOptions) => ReactNode;

export const OverlayWidgetRegistry: Record<string, { render: OverlayWidgetRenderer }> = {};

export function renderOverlayWidget(id: string, options: OverlayWidgetRenderOptions): ReactNode {
  return OverlayWidgetRegistry[id]?.render(options) ?? null;
}

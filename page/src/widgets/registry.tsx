import type { ReactNode } from "react";
import {
  activeQuestsSample,
  goldDiffSample,
  itemSuggestionsSample,
  objectivePillsSample,
  performanceBenchmarkSample,
  questCompleteSample,
  questProgressSample,
  skillSuggestionSample,
} from "./samples";
import {
  ActiveQuests,
  GoldDiff,
  ItemSuggestions,
  ObjectivePills,
  PerformanceBenchmark,
  QuestComplete,
  QuestProgress,
  SkillSuggestion,
  type WidgetProps,
} from "./widgets";

interface RegistryEntry<S> {
  sample: S;
  // Share of a notification card's on-screen time that is left.
  sampleRemaining?: number;
  render: (props: WidgetProps<S>) => ReactNode;
}

function entry<S>(e: RegistryEntry<S>): RegistryEntry<S> {
  return e;
}

export const OverlayWidgetRegistry = {
  performanceBenchmark: entry({ sample: performanceBenchmarkSample, render: (p) => <PerformanceBenchmark {...p} /> }),
  goldDiff: entry({ sample: goldDiffSample, render: (p) => <GoldDiff {...p} /> }),
  objectivePills: entry({ sample: objectivePillsSample, render: (p) => <ObjectivePills {...p} /> }),
  skillSuggestion: entry({ sample: skillSuggestionSample, render: (p) => <SkillSuggestion {...p} /> }),
  itemSuggestions: entry({ sample: itemSuggestionsSample, sampleRemaining: 187 / 340, render: (p) => <ItemSuggestions {...p} /> }),
  activeQuests: entry({ sample: activeQuestsSample, render: (p) => <ActiveQuests {...p} /> }),
  questProgress: entry({ sample: questProgressSample, sampleRemaining: 204 / 340, render: (p) => <QuestProgress {...p} /> }),
  questComplete: entry({ sample: questCompleteSample, sampleRemaining: 272 / 340, render: (p) => <QuestComplete {...p} /> }),
};

export type OverlayWidgetId = keyof typeof OverlayWidgetRegistry;

export type OverlayWidgetMode = "sample";

// Draws a widget from its entry's sample; the mode selects nothing further in the setup.
export function renderOverlayWidget(
  id: OverlayWidgetId,
  _mode: OverlayWidgetMode,
  { lite, onClose }: { lite: boolean; onClose: () => void },
): ReactNode {
  const e = OverlayWidgetRegistry[id] as RegistryEntry<unknown> | undefined;
  if (!e) return null;
  return <span data-widget={id} className="contents">{e.render({ sample: e.sample, lite, remaining: e.sampleRemaining, onClose })}</span>;
}

import type { StepItem, StepState } from "../lib/steps";
import { CheckMark } from "./CheckMark";
import { cn } from "./tokens";

const circle: Record<StepState, string> = {
  done: "bg-[#b5baff] text-[#14152b]",
  current: "border border-[#b5baff]/80 bg-[#b5baff]/18 text-[#b5baff]",
  todo: "bg-white/6 text-[#737373]",
  skipped: "bg-white/10 text-[#a3a3a3]",
};

const label: Record<StepState, string> = {
  done: "font-medium text-[#d4d4d4]",
  current: "font-bold text-white",
  todo: "font-medium text-[#737373]",
  skipped: "font-medium text-[#8c8c94]",
};

export function StepBar({ steps }: { steps: StepItem[] }) {
  if (steps.length === 0) return null;
  return (
    // The explicit role: WebKit takes list semantics away from a list drawn without markers.
    <ol role="list" aria-label="Kurulum adımları" data-testid="step-bar" className="m-0 flex list-none items-center gap-[8px] p-0">
      {steps.map((step, i) => {
        const before = steps[i - 1];
        return (
          <li
            key={step.label}
            data-step={step.label}
            data-state={step.state}
            aria-current={step.state === "current" ? "step" : undefined}
            className="flex items-center gap-[8px]"
          >
            {i > 0 ? (
              <span
                aria-hidden
                className={cn(
                  "h-[1.5px] w-[18px] shrink-0",
                  before.state === "done" || before.state === "skipped" ? "bg-[#b5baff]/80" : "bg-white/15",
                )}
              />
            ) : null}
            <span
              aria-hidden
              className={cn(
                "flex h-[20px] w-[20px] shrink-0 items-center justify-center rounded-[10px] text-[10px] font-extrabold leading-none",
                circle[step.state],
              )}
            >
              {step.state === "done" || step.state === "skipped" ? <CheckMark size={10} /> : i + 1}
            </span>
            <span className={cn("whitespace-nowrap text-[11.5px]", label[step.state])}>{step.label}</span>
          </li>
        );
      })}
    </ol>
  );
}

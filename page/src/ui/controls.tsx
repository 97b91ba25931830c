import { useId, useRef, type ButtonHTMLAttributes, type KeyboardEvent, type ReactNode } from "react";
import { CheckMark } from "./CheckMark";
import { Logo } from "./Logo";
import { cn, toneTile, type Tone } from "./tokens";

type ButtonProps = ButtonHTMLAttributes<HTMLButtonElement>;

const buttonBase =
  "inline-flex shrink-0 items-center justify-center whitespace-nowrap font-bold leading-normal disabled:cursor-not-allowed";

export function PrimaryButton({ size = "md", className, children, ...rest }: ButtonProps & { size?: "md" | "lg" }) {
  return (
    <button
      type="button"
      {...rest}
      className={cn(
        buttonBase,
        "gap-[10px] rounded-[12px] bg-linear-to-r from-[#c7cbff] to-[#9aa0ff] text-[#14152b] transition-[filter,opacity]",
        "enabled:hover:brightness-105 enabled:active:brightness-95 disabled:opacity-40",
        size === "lg" ? "px-[26px] py-[14px] text-[15px]" : "px-[22px] py-[11px] text-[14px]",
        className,
      )}
    >
      {children}
    </button>
  );
}

export function DangerButton({ className, children, ...rest }: ButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      className={cn(
        buttonBase,
        "gap-[8px] rounded-[12px] bg-[#F87171] px-[22px] py-[11px] text-[14px] text-[#1a0505] transition-[filter,opacity]",
        "enabled:hover:brightness-105 enabled:active:brightness-95 disabled:opacity-60",
        className,
      )}
    >
      {children}
    </button>
  );
}

export function SecondaryButton({ icon, className, children, ...rest }: ButtonProps & { icon?: ReactNode }) {
  return (
    <button
      type="button"
      {...rest}
      className={cn(
        buttonBase,
        "gap-[8px] rounded-[8px] border border-[#3a3a3a] bg-[#212121] px-[12px] py-[7px] text-[12px] text-white transition-[color,background-color,border-color]",
        "enabled:hover:bg-[#2a2a2a] disabled:opacity-40",
        className,
      )}
    >
      {icon}
      {children}
    </button>
  );
}

export function LinkButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className="border-0 bg-transparent p-0 font-semibold text-[#b5baff] hover:underline"
    >
      {children}
    </button>
  );
}

export function Pill({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <span className={cn("inline-flex items-center rounded-[999px] bg-[#212121] font-semibold text-[#a3a3a3]", className)}>
      {children}
    </span>
  );
}

export function InfoChip({ icon, children }: { icon?: ReactNode; children: ReactNode }) {
  return (
    <div
      data-testid="info-chip"
      className="flex items-center gap-[10px] rounded-[10px] border border-white/10 bg-white/4 px-[14px] py-[10px]"
    >
      {icon ? <span className="flex h-[13px] w-[13px] items-center justify-center">{icon}</span> : <Logo height={14} />}
      <span className="text-[12.5px] text-[#d4d4d4]">{children}</span>
    </div>
  );
}

export function Checkbox({
  checked,
  onChange,
  label,
  description,
}: {
  checked: boolean;
  onChange: (value: boolean) => void;
  label: string;
  description?: string;
}) {
  // The box is named by its title alone; the description is read as its description.
  const id = useId();
  return (
    <label className={cn("group flex gap-[10px]", description ? "items-start" : "items-center")}>
      <input
        type="checkbox"
        className="sr-only"
        aria-labelledby={`${id}-label`}
        aria-describedby={description ? `${id}-description` : undefined}
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
      {/* The drawn box takes the hidden input's focus outline (kv-check-box in index.css). Only its fill
          and border fade: the outline shows at once, as on the buttons. */}
      <span
        aria-hidden
        className={cn(
          "kv-check-box flex h-[18px] w-[18px] shrink-0 items-center justify-center rounded-[5px] transition-[background-color,border-color]",
          checked ? "bg-[#b5baff] text-[#14152b]" : "border border-white/30 bg-transparent",
        )}
      >
        {checked ? <CheckMark size={11} /> : null}
      </span>
      <span className="flex flex-col gap-[2px]">
        <span id={`${id}-label`} className="text-[13px] font-medium text-white">
          {label}
        </span>
        {description ? (
          <span id={`${id}-description`} className="text-[11.5px] text-[#a3a3a3]">
            {description}
          </span>
        ) : null}
      </span>
    </label>
  );
}

export function OptionCard({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <div className={cn("flex flex-col items-start rounded-[12px] border border-white/8 bg-white/3 p-[16px]", className)}>
      {children}
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  tone: Extract<Tone, "lavender" | "blue" | "red">;
  icon: string;
  title: string;
  badge?: string;
  body: string;
}

// A radio group of choice cards: one Tab stop (the checked card), the arrow keys move to the next or
// previous card and select it, wrapping at the ends.
export function ChoiceGroup<T extends string>({
  label,
  choices,
  value,
  onChange,
  className,
}: {
  label: string;
  choices: readonly Choice<T>[];
  value: T;
  onChange: (value: T) => void;
  className?: string;
}) {
  const group = useRef<HTMLDivElement>(null);
  const stop = choices.some((c) => c.value === value) ? value : choices[0]?.value;
  const onKeyDown = (e: KeyboardEvent) => {
    const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[e.key];
    if (!step || choices.length === 0) return;
    e.preventDefault();
    const at = Math.max(0, choices.findIndex((c) => c.value === value));
    const next = (at + step + choices.length) % choices.length;
    onChange(choices[next].value);
    group.current?.querySelectorAll<HTMLElement>("[role=radio]")[next]?.focus();
  };
  return (
    <div ref={group} role="radiogroup" aria-label={label} className={className} onKeyDown={onKeyDown}>
      {choices.map((c) => (
        <ChoiceCard key={c.value} {...c} checked={c.value === value} focusable={c.value === stop} onSelect={() => onChange(c.value)} />
      ))}
    </div>
  );
}

export function ChoiceCard({
  checked,
  focusable = true,
  onSelect,
  tone,
  icon,
  title,
  badge,
  body,
}: {
  checked: boolean;
  focusable?: boolean;
  onSelect: () => void;
  tone: Extract<Tone, "lavender" | "blue" | "red">;
  icon: string;
  title: string;
  badge?: string;
  body: string;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      aria-label={title}
      tabIndex={focusable ? 0 : -1}
      onClick={onSelect}
      className={cn(
        "flex w-full items-center gap-[14px] rounded-[14px] border p-[16px] text-left transition-[color,background-color,border-color]",
        checked ? "border-[#b5baff]/60 bg-[#b5baff]/8" : "border-white/10 bg-white/3 hover:bg-white/5",
      )}
    >
      <span className="flex h-[44px] w-[44px] shrink-0 items-center justify-center rounded-[13.2px]" style={toneTile(tone)}>
        <img src={icon} alt="" draggable={false} width={18.48} height={18.48} />
      </span>
      <span className="flex flex-col gap-[3px]">
        <span className="flex items-center gap-[8px]">
          <span className="text-[15px] font-bold text-white">{title}</span>
          {badge ? (
            <span className="rounded-full bg-[#b5baff]/18 px-[7px] py-[2px] text-[10px] font-semibold text-[#b5baff]">{badge}</span>
          ) : null}
        </span>
        <span className="w-[520px] text-[12.5px] text-[#a3a3a3]">{body}</span>
      </span>
      <span className="flex-1" />
      <span
        aria-hidden
        className={cn(
          "h-[20px] w-[20px] shrink-0 rounded-full",
          checked ? "border-[6px] border-[#b5baff]" : "border-[1.5px] border-white/30",
        )}
      />
    </button>
  );
}

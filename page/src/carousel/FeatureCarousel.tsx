import { motion } from "motion/react";
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { Pill } from "../ui/controls";
import { motionTimings, useReducedMotionAtMount } from "../ui/tokens";
import { Presence } from "../ui/presence";
import { renderOverlayWidget } from "../widgets/registry";
import { PostMatchPanelPreview } from "../postmatch/PostMatchPanelPreview";
import backdrop from "../assets/carousel-bg.jpg";
import "./carousel.css";
import { FADE_MS, SLIDE_MS, carouselSlides, nextSlide, type CarouselSlide } from "./slides";

const noop = () => {};

// A miniature at `zoom` of its size, its top-left corner at (left, top). It is laid out as inside a
// CSS zoom box (the frame's remaining width, divided by the zoom, is what it may take) but shrunk with
// a transform: under CSS zoom WebKit raises text that ends up below its 9 px minimum back to 9 px,
// and the small previews would wrap and overlap.
function Miniature({ zoom, left, top, children }: { zoom: number; left: number; top: number; children: ReactNode }) {
  return (
    <div
      className="absolute origin-top-left"
      style={{ left, top, width: `calc((100% - ${left}px) / ${zoom})`, transform: `scale(${zoom})` }}
    >
      <div className="absolute left-0 top-0">{children}</div>
    </div>
  );
}

function SlidePreview({ slide }: { slide: CarouselSlide }) {
  const p = slide.preview;
  if (p.kind === "postMatch") {
    return (
      <Miniature zoom={p.zoom} left={p.left} top={p.top}>
        <PostMatchPanelPreview />
      </Miniature>
    );
  }
  return (
    <>
      {p.widgets.map((w) => (
        <Miniature key={w.id} zoom={w.zoom} left={w.left} top={w.top}>
          {renderOverlayWidget(w.id, "sample", { lite: false, onClose: noop })}
        </Miniature>
      ))}
    </>
  );
}

export function FeatureCarousel() {
  const [current, setCurrent] = useState(0);
  const reduced = useReducedMotionAtMount();

  // One timer, replaced whenever the slide changes (by itself or by a dot).
  useEffect(() => {
    const t = setTimeout(() => setCurrent((c) => nextSlide(c)), SLIDE_MS);
    return () => clearTimeout(t);
  }, [current]);

  // The dots are one tab list: one Tab stop (the current slide's dot), the arrow keys, Home and End
  // move to another dot and show its slide, as a click does.
  const tabs = useRef<HTMLDivElement>(null);
  const onDotKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const n = carouselSlides.length;
    const dots = [...(tabs.current?.querySelectorAll<HTMLElement>("[role=tab]") ?? [])];
    const at = dots.indexOf(e.target as HTMLElement);
    if (at < 0) return;
    const to = { ArrowRight: (at + 1) % n, ArrowLeft: (at + n - 1) % n, Home: 0, End: n - 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    setCurrent(to);
    dots[to]?.focus();
  };

  const fade = { duration: (reduced ? motionTimings.reduced : FADE_MS) / 1000, ease: "easeInOut" as const };
  const slide = carouselSlides[current];
  const layer = { initial: { opacity: 0 }, animate: { opacity: 1 }, exit: { opacity: 0 }, transition: fade };

  return (
    <div data-testid="feature-carousel" data-slide={current} className="absolute left-[492px] top-[82px] flex w-[340px] flex-col items-start">
      <Pill className="px-[9px] py-[3px] text-[10px] tracking-[0.8px]">KURULURKEN</Pill>
      <div
        data-testid="carousel-frame"
        className="relative mt-[12px] h-[230px] w-[340px] overflow-hidden rounded-[14px] border border-white/12"
      >
        <img
          src={backdrop}
          alt=""
          draggable={false}
          className="absolute max-w-none object-fill"
          style={{ left: "-85.71%", top: "-85.71%", width: "285.71%", height: "285.71%" }}
        />
        <div className="absolute inset-0" style={{ background: "linear-gradient(180deg, rgba(11,11,16,0.1), rgba(11,11,16,0.7))" }} />
        <Presence itemKey={String(current)} leaveMs={FADE_MS}>
          <motion.div
            data-testid="carousel-preview"
            data-slide={current}
            aria-hidden
            inert
            className="pointer-events-none absolute inset-0"
            style={{ "--ov-user-fill": 0.66 } as CSSProperties}
            {...layer}
          >
            <SlidePreview slide={slide} />
          </motion.div>
        </Presence>
      </div>
      <div className="relative mt-[12px] h-[67px] w-[340px]">
        <Presence itemKey={String(current)} leaveMs={FADE_MS}>
          <motion.div data-testid="carousel-text" data-slide={current} className="absolute inset-0" {...layer}>
            <div className="whitespace-nowrap text-[16px] font-bold text-white">{slide.title}</div>
            <p className="m-0 mt-[12px] w-[330px] text-[12.5px] leading-[18px] text-[#d4d4d4]">{slide.body}</p>
          </motion.div>
        </Presence>
      </div>
      <div ref={tabs} role="tablist" aria-label="Tanıtım" className="mt-[12px] flex gap-[6px]" onKeyDown={onDotKey}>
        {carouselSlides.map((s, i) => (
          <button
            key={s.title}
            type="button"
            role="tab"
            aria-selected={i === current}
            aria-label={s.title}
            tabIndex={i === current ? 0 : -1}
            onClick={() => setCurrent(i)}
            className="kv-dot"
          />
        ))}
      </div>
    </div>
  );
}

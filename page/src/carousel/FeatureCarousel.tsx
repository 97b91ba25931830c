// The feature carousel on the installing screen's right half. Its slides are built separately;
// this holds its place in the layout.
export function FeatureCarousel() {
  return <div data-testid="feature-carousel" className="absolute left-[480px] top-[90px] h-[380px] w-[352px]" />;
}

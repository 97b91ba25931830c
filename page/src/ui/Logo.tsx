// The product mark: a white chevron pair with a blue spark, 92.8832 : 52.
const RATIO = 92.8832 / 52;

export function Logo({
  height,
  alt = "",
  className,
  style,
  dragRegion,
}: {
  height: number;
  alt?: string;
  className?: string;
  style?: React.CSSProperties;
  dragRegion?: boolean;
}) {
  const width = +(height * RATIO).toFixed(3);
  return (
    <svg
      width={width}
      height={height}
      viewBox="0 0 92.8832 52"
      role={alt ? "img" : undefined}
      aria-label={alt || undefined}
      aria-hidden={alt ? undefined : true}
      data-drag-region={dragRegion ? "" : undefined}
      className={className}
      style={{ flexShrink: 0, ...style }}
    >
      <path d="M0 0h16.5l21 26-21 26H0l21-26z" fill="#ffffff" />
      <path d="M27.5 0H44l21 26-21 26H27.5l21-26z" fill="#ffffff" />
      <path d="M62 0h30.8832L70.5 26l22.3832 26H62l22.3-26z" fill="#0C95F5" />
    </svg>
  );
}

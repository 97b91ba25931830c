// The build settings the page names (build-settings.ts).
declare const __WEBSITE_HOST__: string;
declare const __IMAGE_HOST_PRIMARY__: string;
declare const __IMAGE_HOST_SECONDARY__: string;

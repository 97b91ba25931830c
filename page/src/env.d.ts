declare const __WEBSITE_HOST__: string;

// Game artwork comes from the two outside image hosts the page's security policy admits: the game's
// static-data image service and a community mirror of the client's assets.
const staticHost: string = __IMAGE_HOST_PRIMARY__;
const mirrorHost: string = __IMAGE_HOST_SECONDARY__;

export const GAME_DATA_VERSION = "16.20.1";

const base = `https://${staticHost}/cdn`;

export const gameImages = {
  championSplash: (championKey: string, skin: number) => `${base}/img/champion/splash/${championKey}_${skin}.jpg`,
  championIcon: (championId: number) =>
    `https://${mirrorHost}/latest/plugins/rcp-be-lol-game-data/global/default/v1/champion-icons/${championId}.png`,
  ability: (fileName: string) => `${base}/${GAME_DATA_VERSION}/img/spell/${fileName}`,
  item: (itemId: number) => `${base}/${GAME_DATA_VERSION}/img/item/${itemId}.png`,
};

export const imageHosts = { staticHost, mirrorHost };

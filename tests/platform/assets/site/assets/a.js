export const a = "été";

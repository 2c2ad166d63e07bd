import("./b.js");
console.log("main");

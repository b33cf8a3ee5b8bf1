// The connection guide's fixed text: four ways to reach a server, and what
// each problem of the connection check means.
import { APP_DISPLAY_NAME, DEFAULT_SERVER_URL } from "../server";
import type { GuidePath, ProblemTopic } from "./topics";

export interface GuideSnippetData {
  language: string;
  caption?: string;
  code: string;
}

export interface GuideStep {
  text: string;
  snippet?: GuideSnippetData;
}

export interface GuidePathPage {
  id: GuidePath;
  label: string;
  intro: string;
  steps: GuideStep[];
}

export interface ProblemSection {
  id: ProblemTopic;
  symptom: string;
  cause: string;
  check: string;
  snippet?: GuideSnippetData;
}

// The maker's deployment values.
const BUNDLE_URL = "https://downloads.karrowind.pro/corvelle-server/latest";
const SERVER_DOMAIN = "notes.example.com";

const NGINX: GuideSnippetData = {
  language: "nginx",
  caption: "The two Upgrade lines are what let sync connect at all.",
  code: [
    "location / {",
    "    proxy_pass http://127.0.0.1:3010;",
    "    proxy_http_version 1.1;",
    "    proxy_set_header Upgrade $http_upgrade;",
    '    proxy_set_header Connection "upgrade";',
    "    proxy_set_header Host $host;",
    "    proxy_read_timeout 3600s;",
    "}",
  ].join("\n"),
};

export const GUIDE_PATH_PAGES: GuidePathPage[] = [
  {
    id: "managed",
    label: "Use the managed service",
    intro: `Unless you want to run a server yourself, use the managed ${APP_DISPLAY_NAME} service: there is nothing to install or look after.`,
    steps: [
      { text: `Put ${DEFAULT_SERVER_URL} in the server address field and press “Save & reconnect”.` },
      { text: "Create an account, or sign in with one you already have." },
      { text: "That's it — your notes stay on this device and sync through that server." },
    ],
  },
  {
    id: "railway",
    label: "Deploy to Railway",
    intro:
      "The one-click template for Railway is not published yet, so its link does not work. Use the managed service or “Any Docker host” instead; the steps below describe how the deployment will work once the template is out.",
    steps: [
      { text: `The template creates a Postgres database and the ${APP_DISPLAY_NAME} server next to it.` },
      {
        text: "Railway fills in the three required settings for you and generates a different signing secret for every deployment.",
      },
      { text: "The database migrations run before any traffic is sent to the server." },
      {
        text: "Put the address Railway gives you into the server address field and press “Test connection”. If you add your own domain later, redeploy: the server reads its public address when it starts.",
      },
      {
        text: `Create your account on your own server. Nothing of your Railway account is ever entered into ${APP_DISPLAY_NAME}.`,
      },
    ],
  },
  {
    id: "advanced",
    label: "Any Docker host",
    intro:
      "For running the server on your own machine and your own domain. The domain, its certificate and the reverse proxy in front of the server are yours to get right.",
    steps: [
      {
        text: "Download the Compose bundle into an empty folder on the machine that will run the server. It is three files — docker-compose.yml, .env.example and README.md — with no source code and nothing to build: the published server image is the server.",
        snippet: {
          language: "bash",
          caption: "Fetch the bundle, then start it.",
          code: [
            `BUNDLE=${BUNDLE_URL}`,
            'curl -fsSLO "$BUNDLE/docker-compose.yml"',
            'curl -fsSLO "$BUNDLE/.env.example"',
            'curl -fsSLO "$BUNDLE/README.md"',
            "cp .env.example .env",
            "docker compose pull",
            "docker compose up -d",
          ].join("\n"),
        },
      },
      {
        text: "Three settings in .env are required: POSTGRES_PASSWORD (any strong password), JWT_SECRET (the key that signs sign-ins) and BETTER_AUTH_URL (the public address people will type into the app).",
        snippet: { language: "bash", caption: "Use the output as JWT_SECRET.", code: "openssl rand -base64 32" },
      },
      {
        text: "Write the values without quotes and without spaces around “=”: a stray leading space in BETTER_AUTH_URL breaks every invitation link, and quotes around JWT_SECRET become part of the secret.",
      },
      {
        text: `The server listens only on its own machine, so put a reverse proxy in front of it: it receives the web traffic, handles HTTPS and passes requests on to ${APP_DISPLAY_NAME}.`,
        snippet: {
          language: "caddy",
          caption: "The whole Caddyfile. HTTPS is obtained and renewed for you.",
          code: `${SERVER_DOMAIN} {\n    reverse_proxy 127.0.0.1:3010\n}`,
        },
      },
      {
        text: "With nginx instead, the two Upgrade lines are required, or sync silently never connects. Caddy needs no WebSocket configuration.",
        snippet: NGINX,
      },
      {
        text: "Only port 3010 needs to be reachable: it carries the API and sync together. HOCUSPOCUS_PORT is for local development only.",
      },
      {
        text: "Check that it came up with “docker compose ps” and “docker compose logs -f server”, then put your BETTER_AUTH_URL into the server address field and press “Test connection”.",
      },
      {
        text: "Back up the database volume: it holds the server's copy of every note. Each desktop app also keeps its own .md files, so even a total server loss is recoverable from any client. “docker compose down -v” deletes that volume; plain “docker compose down” does not.",
      },
      {
        text: "When the app is updated, raise SERVER_IMAGE_TAG to match and run “docker compose pull && docker compose up -d”. The tag is pinned, so nothing moves your database across migrations on its own, and the connection check reads the server's version back and reports drift.",
      },
      {
        text: "Redis is only needed for running several servers behind a load balancer. Google sign-in stays hidden until OAuth credentials are added.",
      },
    ],
  },
  {
    id: "join",
    label: "Join a server someone else runs",
    intro: "Someone has already set up a server for your team and you just need to point this app at it.",
    steps: [
      { text: "Ask whoever runs it for the plain server address, with nothing after it." },
      { text: "Do not add /api or any other path. The app adds what it needs." },
      {
        text: "Paste it into the server address field and press “Save & reconnect”, then create your account or accept the invitation you were sent.",
      },
      { text: "If the check fails, send the exact wording of the error to whoever runs the server." },
    ],
  },
];

export const PROBLEM_SECTIONS: ProblemSection[] = [
  {
    id: "trouble-misconfigured",
    symptom: "The server answered, but it isn't ready to use.",
    cause:
      "The server is reachable but reports that it cannot work yet — most often an empty database schema (the migrations have not run) or a database it cannot reach. The message shown beside the problem is the server's own.",
    check:
      "On Railway, redeploy. On your own host, check that the database container is running and that DATABASE_URL points at it.",
  },
  {
    id: "trouble-version-skew",
    symptom: "The server and this app report different versions.",
    cause:
      "The app and the server are versioned separately, and a current server usually reports a lower number than the app.",
    check: "Compare the server with the latest published server image, and keep the app on its latest release.",
  },
  {
    id: "trouble-unreachable",
    symptom: "Couldn't reach that address.",
    cause: "Nothing answered: the address is wrong, the server is down, or a firewall is in the way.",
    check: "Open the same address in a web browser. If that fails too, the problem is not in this app.",
  },
  {
    id: "trouble-tls",
    symptom: "The security certificate wasn't accepted.",
    cause: "The certificate is expired, self-signed, or issued for another domain.",
    check: "The address must match the certificate exactly, including any www.",
  },
  {
    id: "trouble-not-our-server",
    symptom: `Something answered, but it isn't a ${APP_DISPLAY_NAME} server.`,
    cause: "Usually a reverse proxy pointing at the wrong service.",
    check: `${APP_DISPLAY_NAME} answers /health with {"ok":true}, so opening that exact path in a browser shows what the proxy really forwards to.`,
  },
  {
    id: "trouble-editing-ws-blocked",
    symptom: "Live editing sync is blocked.",
    cause:
      "The API works, but the live-editing socket was refused — almost always a proxy that does not forward the WebSocket Upgrade headers.",
    check: "Live editing runs at /sync on the same port as the API; a proxy that routes per path must forward /sync too.",
    snippet: NGINX,
  },
  {
    id: "trouble-vault-ws-blocked",
    symptom: "Background sync is blocked.",
    cause: "The always-on feed at /vault-sync was refused. Without it, notes sync only while you have them open.",
    check: "The same Upgrade-header fix applies, and a proxy that routes per path must forward /vault-sync too.",
    snippet: NGINX,
  },
];

export const GUIDE_FOOTER =
  "Deeper detail — every environment variable, the compose file, scaling — lives in the deployment guide that ships with the server image.";

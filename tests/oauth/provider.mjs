// An OpenID provider over HTTPS on loopback for the OAuth integration
// tests, configured from the files oauth-provider.sh writes into DIR:
//   node provider.mjs DIR PORT
// DIR holds server.pem/.key (the certificate), secret-NAME for each
// confidential client, jwt-public.pem for the private_key_jwt client and
// short-ttl (seconds an access token of a "-short" client lives).
// Every request to the token, device, revocation and introspection
// endpoints is logged to DIR/requests.log (endpoint, status, client, grant),
// never a secret or a token.
import fs from 'node:fs';
import https from 'node:https';
import crypto from 'node:crypto';
import Provider from 'oidc-provider';

const [dir, port] = process.argv.slice(2);
const read = (name) => fs.readFileSync(`${dir}/${name}`, 'utf8').trim();
const shortTtl = Number(read('short-ttl'));
const issuer = `https://127.0.0.1:${port}`;
const deviceGrant = 'urn:ietf:params:oauth:grant-type:device_code';

const jwk = crypto.createPublicKey(read('jwt-public.pem')).export({ format: 'jwk' });
jwk.kid = 'vexor-rig-key';
jwk.use = 'sig';

const machine = (id, method, extra = {}) => ({
  client_id: id,
  token_endpoint_auth_method: method,
  grant_types: ['client_credentials'],
  response_types: [],
  redirect_uris: [],
  scope: 'mail',
  ...extra,
});
const device = (id) => ({
  client_id: id,
  client_name: 'Vexor test device',
  token_endpoint_auth_method: 'none',
  grant_types: [deviceGrant, 'refresh_token'],
  response_types: [],
  redirect_uris: [],
  scope: 'openid offline_access mail',
});

const clients = [
  machine('vexor-basic', 'client_secret_basic', { client_secret: read('secret-basic') }),
  machine('vexor-post', 'client_secret_post', { client_secret: read('secret-post') }),
  machine('vexor-jwt', 'private_key_jwt', { jwks: { keys: [jwk] } }),
  machine('vexor-post-short', 'client_secret_post', { client_secret: read('secret-post') }),
  device('vexor-device'),
  device('vexor-device-short'),
  // Dovecot checks tokens as this client.
  machine('dovecot', 'client_secret_post', { client_secret: read('secret-dovecot') }),
];

const ttl = (long) => (ctx, token, client) => (client?.clientId.endsWith('-short') ? shortTtl : long);

const provider = new Provider(issuer, {
  clients,
  scopes: ['openid', 'offline_access', 'mail'],
  cookies: { keys: [crypto.randomBytes(32).toString('hex')] },
  features: {
    devInteractions: { enabled: true },
    deviceFlow: { enabled: true },
    clientCredentials: { enabled: true },
    introspection: { enabled: true },
    revocation: { enabled: true },
  },
  ttl: {
    AccessToken: ttl(3600),
    ClientCredentials: ttl(3600),
    DeviceCode: 600,
    RefreshToken: 86400,
    Grant: 86400,
    Interaction: 600,
    Session: 86400,
  },
  // Every renewal hands out a new refresh token and spends the old one.
  rotateRefreshToken: () => true,
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  expiresWithSession: async () => false,
  // Dovecot takes the mailbox from this field of the introspection answer.
  extraTokenClaims: async (ctx, token) => ({ username: token.accountId || 'vexor' }),
  findAccount: async (ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
});

// Why a grant failed goes to the log the test prints when it fails.
provider.on('grant.error', (ctx, error) => console.log(`grant error: ${error.error} ${error.error_detail || ''}`));

const logged = new Set(['token', 'device_authorization', 'revocation', 'introspection']);
provider.use(async (ctx, next) => {
  await next();
  const route = ctx.oidc?.route;
  // Devices poll every second, so that a sign-in in the tests takes no
  // five seconds (the provider names no interval of its own).
  if (route === 'device_authorization' && ctx.status === 200 && typeof ctx.body === 'object') {
    ctx.body = { ...ctx.body, interval: 1 };
  }
  if (!logged.has(route)) return;
  const client = ctx.oidc?.client?.clientId || '-';
  const grant = ctx.oidc?.params?.grant_type || '-';
  fs.appendFileSync(`${dir}/requests.log`, `${route} ${ctx.status} ${client} ${grant}\n`);
});

https
  .createServer({ key: read('server.key'), cert: read('server.pem') }, provider.callback())
  .listen(Number(port), '127.0.0.1', () => fs.writeFileSync(`${dir}/issuer`, `${issuer}\n`));

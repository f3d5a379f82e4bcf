#pragma once
// The lookups' options from the settings store, for the command line program and the
// renamer window alike (both link the settings library; the lookup engine does not).

#include <string>

#include <QString>

#include "renamer/lookupsources.h"
#include "settings/ttbnstorage.h"

namespace tb::renamer {

inline std::string LookupSetting(const TtbnStorage& s, const char* name, const char* fallback) {
  std::string v =
      s.ReadString(QString::fromLatin1(name)).value_or(QString()).trimmed().toStdString();
  return v.empty() ? std::string(fallback) : v;
}

// The freedb proxy settings (also used by the web lookup); the password from the keyring.
inline TLookupProxy LookupProxyFromSettings(TtbnStorage& s) {
  TLookupProxy p;
  if (s.FreedbUseProxy && !s.FreedbProxyServer.trimmed().isEmpty()) {
    p.Host = s.FreedbProxyServer.trimmed().toStdString();
    p.Port = static_cast<uint16_t>(
        s.FreedbUseProxyPort > 0 && s.FreedbUseProxyPort < 65536 ? s.FreedbUseProxyPort : 80);
    p.User = s.FreedbProxyLogin.toStdString();
    p.Password = s.FreedbUsePwd().toStdString();
  }
  return p;
}

inline std::string FreedbEmailFromSettings(const TtbnStorage& s) {
  if (s.FreedbEmail1.trimmed().isEmpty() || s.FreedbEmail2.trimmed().isEmpty()) {
    return {};
  }
  return (s.FreedbEmail1.trimmed() + QLatin1Char('@') + s.FreedbEmail2.trimmed()).toStdString();
}

inline TFreedbOptions FreedbOptionsFromSettings(TtbnStorage& s, const std::string& version) {
  TFreedbOptions o;
  o.Server = s.FreedbServer.trimmed().isEmpty() ? std::string(kDefaultFreedbServer)
                                                : s.FreedbServer.trimmed().toStdString();
  o.Email = FreedbEmailFromSettings(s);
  o.ClientVersion = version;
  o.Proxy = LookupProxyFromSettings(s);
  return o;
}

// Storefront addresses, associate tag and developer token are settings of their own
// ("AmazonStorefront1".."3", "AmazonAssociateTag", "AmazonDevToken").
inline TWebOptions WebOptionsFromSettings(TtbnStorage& s) {
  TWebOptions o;
  o.Storefronts = {LookupSetting(s, "AmazonStorefront1", "http://xml.amazon.com"),
                   LookupSetting(s, "AmazonStorefront2", "http://xml-eu.amazon.com"),
                   LookupSetting(s, "AmazonStorefront3", "http://xml-eu.amazon.com")};
  o.Storefront =
      s.AmazonServer >= 0 && s.AmazonServer < 3 ? static_cast<size_t>(s.AmazonServer) : 0;
  o.AssociateTag = LookupSetting(s, "AmazonAssociateTag", "vantorel-20");
  o.DeveloperToken = LookupSetting(s, "AmazonDevToken", "R8XK21WQ5JM0ZP");
  o.Proxy = LookupProxyFromSettings(s);
  return o;
}

// "MusicBrainzServer" (default https://musicbrainz.org); the User-Agent names the program,
// its version and a contact: "MusicBrainzContact", else the freedb e-mail address.
inline TMusicBrainzOptions MusicBrainzOptionsFromSettings(TtbnStorage& s,
                                                          const std::string& version) {
  TMusicBrainzOptions o;
  o.BaseUrl = LookupSetting(s, "MusicBrainzServer", "https://musicbrainz.org");
  std::string contact = LookupSetting(s, "MusicBrainzContact", "");
  if (contact.empty()) {
    contact = FreedbEmailFromSettings(s);
  }
  o.UserAgent = "Tunebinder/" + version + " ( " +
                (contact.empty() ? std::string("https://tunebinder.invalid") : contact) + " )";
  o.Proxy = LookupProxyFromSettings(s);
  return o;
}

}  // namespace tb::renamer
